# Thin wrapper: dependencies, then CMake + Ninja.
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS := $(shell nproc)

.PHONY: all deps test asan asan-test clean

all: deps
	@test -f out/build.ninja || cmake -S . -B out $(CMAKE_FLAGS)
	cmake --build out

deps:
	@tools/install-deps.sh

test: all
	ctest --test-dir out --output-on-failure -j$(JOBS)

asan: deps
	@test -f out-asan/build.ninja || cmake -S . -B out-asan $(CMAKE_FLAGS) -DVORN_SANITIZE=ON
	cmake --build out-asan

asan-test: asan
	ctest --test-dir out-asan --output-on-failure -j$(JOBS)

clean:
	rm -rf out out-asan

# ---- libFuzzer targets over the normal build's library ----------------------
# $(call fuzz_build,DIR,SOURCE,TARGETS): configures DIR from SOURCE with clang
# once, then builds TARGETS.
define fuzz_build
	@test -f $(1)/build.ninja || cmake -S $(2) -B $(1) $(CMAKE_FLAGS) \
		-DCMAKE_CXX_COMPILER=clang++
	cmake --build $(1) --target $(3)
endef
# $(call fuzz_run,DIR,FUZZER,MAX_LEN,[ENV]): FUZZ_TIME seconds of DIR/FUZZER
# over DIR/corpus, started from DIR/seeds.
define fuzz_run
	$(4)$(1)/$(2) -max_total_time=$(FUZZ_TIME) -timeout=5 -max_len=$(3) \
		-print_final_stats=1 $(1)/corpus $(1)/seeds
endef

# ---- Fuzzing the HTTP/1 parser (parser) -------------------------------------
# The parser alone, built by clang with libFuzzer, ASan and UBSan; seeds come
# from the parser tests' messages. FUZZ_TIME is in seconds.
FUZZ_TIME ?= 600
FUZZ_DIR ?= out-fuzz
.PHONY: fuzz
fuzz:
	@test -f $(FUZZ_DIR)/build.ninja || cmake -S httpparser -B $(FUZZ_DIR) $(CMAKE_FLAGS) \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORN_FUZZ=ON
	cmake --build $(FUZZ_DIR) --target orvex_fuzz orvex_corpus
	mkdir -p $(FUZZ_DIR)/corpus httpparser/fuzz/corpus
	$(FUZZ_DIR)/orvex_corpus httpparser/fuzz/corpus
	$(FUZZ_DIR)/orvex_fuzz -max_total_time=$(FUZZ_TIME) -timeout=5 -max_len=4096 \
		-print_final_stats=1 $(FUZZ_DIR)/corpus httpparser/fuzz/corpus
# ---- end of fuzzing ---------------------------------------------------------


# ---- Fuzzing the CommonJS export lexer (cjs-lexer) --------------------------
# tarsel/src/lexer.c alone, natively with libFuzzer, ASan and UBSan; its
# identifier tables come from the vorn build, its seeds are the peer corpus
# that install-deps.sh unpacks.
LEXER_FUZZ_DIR ?= out-fuzz-lexer
.PHONY: fuzz-lexer
fuzz-lexer: deps
	@test -f out/build.ninja || cmake -S . -B out $(CMAKE_FLAGS)
	cmake --build out --target tarsel_id_tables
	@test -f $(LEXER_FUZZ_DIR)/build.ninja || cmake -S tarsel -B $(LEXER_FUZZ_DIR) $(CMAKE_FLAGS) \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORN_FUZZ=ON \
		-DTARSEL_ID_TABLES_DIR=$(CURDIR)/out/tarsel/gen
	cmake --build $(LEXER_FUZZ_DIR) --target tarsel_fuzz
	rm -rf $(LEXER_FUZZ_DIR)/seeds && mkdir -p $(LEXER_FUZZ_DIR)/corpus $(LEXER_FUZZ_DIR)/seeds
	i=0; for f in $$(find out/deps/peers -name '*.js' -o -name '*.cjs'); do \
		i=$$((i + 1)); cp "$$f" $(LEXER_FUZZ_DIR)/seeds/$$i.js; done
	$(LEXER_FUZZ_DIR)/tarsel_fuzz -max_total_time=$(FUZZ_TIME) -timeout=5 -max_len=4096 \
		-print_final_stats=1 $(LEXER_FUZZ_DIR)/corpus $(LEXER_FUZZ_DIR)/seeds
# ---- end of lexer fuzzing ---------------------------------------------------

# ---- Fuzzing the URL parser (url) -------------------------------------------
# The URL and host parsers built by clang with libFuzzer, ASan and UBSan over
# the normal build's library; seeds come from the web platform's URL table.
URL_FUZZ_DIR ?= out-fuzz-url
URL_TABLE = $(firstword $(wildcard out/deps/url-tables/usr/share/cargo/registry/url-*/tests/urltestdata.json))
.PHONY: fuzz-url
fuzz-url: all
	$(call fuzz_build,$(URL_FUZZ_DIR),test/fuzz,url_fuzz)
	mkdir -p $(URL_FUZZ_DIR)/corpus
	out/vorn test/fuzz/make_url_corpus.js $(URL_FUZZ_DIR)/seeds $(URL_TABLE)
	$(call fuzz_run,$(URL_FUZZ_DIR),url_fuzz,4096)
# ---- end of URL fuzzing -----------------------------------------------------

# ---- Fuzzing the http2 binding (http2) --------------------------------------
# Frames into a server session and packed header strings, with the binding
# compiled in by clang with libFuzzer, ASan and UBSan over the normal build's
# library; seeds from make_http2_corpus.js.
H2_FUZZ_DIR ?= out-fuzz-http2
.PHONY: fuzz-http2
fuzz-http2: all
	$(call fuzz_build,$(H2_FUZZ_DIR),test/fuzz,http2_fuzz)
	mkdir -p $(H2_FUZZ_DIR)/corpus
	out/vorn --expose-internals --no-warnings test/fuzz/make_http2_corpus.js $(H2_FUZZ_DIR)/seeds
	$(call fuzz_run,$(H2_FUZZ_DIR),http2_fuzz,4096,LSAN_OPTIONS=suppressions=$(CURDIR)/test/fuzz/http2_fuzz.supp )
# ---- end of http2 fuzzing ---------------------------------------------------

# ---- Fuzzing the message reader (serdes) ------------------------------------
# The engine's value deserializer, driven as the message reader drives it,
# built by clang with libFuzzer, ASan and UBSan (the whole engine layer
# instrumented); seeds are the wire form of the cloneable kinds. The
# isolate lives for the whole run, so leaks are not checked at exit.
SERDES_FUZZ_DIR ?= out-fuzz-serdes
.PHONY: fuzz-serdes
fuzz-serdes: all
	$(call fuzz_build,$(SERDES_FUZZ_DIR),test/fuzz/serdes,serdes_fuzz)
	mkdir -p $(SERDES_FUZZ_DIR)/corpus
	out/vorn test/fuzz/make_serdes_corpus.js $(SERDES_FUZZ_DIR)/seeds
	$(call fuzz_run,$(SERDES_FUZZ_DIR),serdes_fuzz,2048,ASAN_OPTIONS=detect_leaks=0 )
# ---- end of message-reader fuzzing ------------------------------------------

# ---- Fuzzing the inspector protocol (inspector) -----------------------------
# The protocol library's JSON and CBOR readers, built by clang with
# libFuzzer, ASan and UBSan over the normal build's library; FUZZ_TIME
# seconds each, from the seeds beside the targets.
INSPECTOR_FUZZ_DIR ?= out-fuzz-inspector
.PHONY: fuzz-inspector
fuzz-inspector: all
	$(call fuzz_build,$(INSPECTOR_FUZZ_DIR),test/fuzz/inspector,inspector_json_fuzz inspector_cbor_fuzz)
	for kind in json cbor; do \
		mkdir -p $(INSPECTOR_FUZZ_DIR)/corpus-$$kind && \
		$(INSPECTOR_FUZZ_DIR)/inspector_$${kind}_fuzz -max_total_time=$(FUZZ_TIME) -timeout=5 \
			-max_len=4096 -print_final_stats=1 $(INSPECTOR_FUZZ_DIR)/corpus-$$kind \
			test/fuzz/inspector/seeds/$$kind || exit 1; \
	done
# ---- end of inspector protocol fuzzing --------------------------------------
# ---- Fuzzing the snapshot blob reader (snapshot) ----------------------------
# The blob reader built by clang with libFuzzer, ASan and UBSan over the
# normal build's library; seeds are blobs of a real build, cut down.
SNAPSHOT_FUZZ_DIR ?= out-fuzz-snapshot
.PHONY: fuzz-snapshot
fuzz-snapshot: all
	$(call fuzz_build,$(SNAPSHOT_FUZZ_DIR),test/fuzz/snapshot,snapshot_fuzz)
	mkdir -p $(SNAPSHOT_FUZZ_DIR)/corpus
	out/vorn test/fuzz/make_snapshot_corpus.js $(SNAPSHOT_FUZZ_DIR)/seeds
	$(call fuzz_run,$(SNAPSHOT_FUZZ_DIR),snapshot_fuzz,65536,ASAN_OPTIONS=detect_leaks=0 )
# ---- end of snapshot fuzzing ------------------------------------------------

# ---- Fuzzing the public script surface (api) --------------------------------
# Many more seeds than CI runs, in the sanitizer build. FUZZ_SEEDS seeds of
# FUZZ_CALLS calls each.
FUZZ_SEEDS ?= 2000
FUZZ_CALLS ?= 5000
.PHONY: fuzz-api
fuzz-api: asan
	test/fuzz/api_fuzz.sh out-asan/vorn 1 $(FUZZ_SEEDS) $(FUZZ_CALLS) 300
# The newer modules' scope: NEWER_SEEDS seeds of FUZZ_CALLS calls in the
# normal build, then NEWER_ASAN_SEEDS in the sanitizer build.
NEWER_SEEDS ?= 60
NEWER_ASAN_SEEDS ?= 10
.PHONY: fuzz-newer
fuzz-newer: all asan
	test/fuzz/api_fuzz.sh out/vorn 1001 $$((1000 + $(NEWER_SEEDS))) $(FUZZ_CALLS) 300 newer
	test/fuzz/api_fuzz.sh out-asan/vorn 2001 $$((2000 + $(NEWER_ASAN_SEEDS))) $(FUZZ_CALLS) 300 newer
# ---- end of api fuzzing -----------------------------------------------------
