// The per-isolate names, symbols and templates and the per-realm values, as
// lists: each entry becomes a member with an accessor of the same name.
// Another area that needs one adds a line to the right list.
#ifndef SRC_ENV_PROPERTIES_H_
#define SRC_ENV_PROPERTIES_H_

// Symbols that scripts cannot see: (accessor, description).
#define PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(V)                              \
  V(arrow_message_private_symbol, "vorn:arrowMessage")                        \
  V(contextify_context_private_symbol, "vorn:contextify:context")             \
  V(decorated_private_symbol, "vorn:decorated")                               \
  V(exit_info_private_symbol, "vorn:exiting_aliased_Uint32Array")             \
  V(host_defined_option_symbol, "vorn:host_defined_option_symbol")            \
  V(per_context_binding_exports_private_symbol,                               \
    "vorn:per_context_binding_exports")                                       \
  V(untransferable_object_private_symbol, "vorn:untransferableObject")        \
  V(vrapi_type_tag, "vorn:vrapi:type_tag")                                    \
  V(vrapi_wrapper, "vorn:vrapi:wrapper")

// Symbols that scripts may see: (accessor, description).
#define PER_ISOLATE_SYMBOL_PROPERTIES(V)                                      \
  V(async_id_symbol, "async_id_symbol")                                       \
  V(handle_onclose_symbol, "handle_onclose")                                  \
  V(no_message_symbol, "no_message_symbol")                                   \
  V(messaging_deserialize_symbol, "messaging_deserialize_symbol")             \
  V(messaging_transfer_symbol, "messaging_transfer_symbol")                   \
  V(messaging_clone_symbol, "messaging_clone_symbol")                         \
  V(messaging_transfer_list_symbol, "messaging_transfer_list_symbol")         \
  V(oninit_symbol, "oninit")                                                  \
  V(owner_symbol, "owner_symbol")                                             \
  V(onpskexchange_symbol, "onpskexchange")                                    \
  V(resource_symbol, "resource_symbol")                                       \
  V(trigger_async_id_symbol, "trigger_async_id_symbol")

// Interned strings: (accessor, text).
#define PER_ISOLATE_STRING_PROPERTIES(V)                                      \
  V(a_string, "A")                                                            \
  V(aaaa_string, "AAAA")                                                      \
  V(address_string, "address")                                                \
  V(aliases_string, "aliases")                                                \
  V(async_ids_stack_string, "async_ids_stack")                                \
  V(bytes_read_string, "bytesRead")                                           \
  V(bytes_written_string, "bytesWritten")                                     \
  V(caa_string, "CAA")                                                        \
  V(cache_key_string, "cacheKey")                                             \
  V(cached_data_produced_string, "cachedDataProduced")                        \
  V(cached_data_rejected_string, "cachedDataRejected")                        \
  V(cached_data_string, "cachedData")                                         \
  V(chunks_sent_since_last_write_string, "chunksSentSinceLastWrite")          \
  V(cname_string, "CNAME")                                                    \
  V(code_string, "code")                                                      \
  V(constants_string, "constants")                                            \
  V(critical_string, "critical")                                              \
  V(default_is_true_string, "defaultIsTrue")                                  \
  V(deserialize_info_string, "deserializeInfo")                               \
  V(dest_string, "dest")                                                      \
  V(destroyed_string, "destroyed")                                            \
  V(emit_string, "emit")                                                      \
  V(encoding_string, "encoding")                                              \
  V(entries_string, "entries")                                                \
  V(env_var_settings_string, "envVarSettings")                                \
  V(errno_string, "errno")                                                    \
  V(exchange_string, "exchange")                                              \
  V(exit_code_string, "exitCode")                                             \
  V(expire_string, "expire")                                                  \
  V(family_string, "family")                                                  \
  V(fatal_exception_string, "_fatalException")                                \
  V(fd_string, "fd")                                                          \
  V(fields_string, "fields")                                                  \
  V(file_string, "file:")                                                     \
  V(flags_string, "flags")                                                    \
  V(fragment_string, "fragment")                                              \
  V(frames_received_string, "framesReceived")                                 \
  V(frames_sent_string, "framesSent")                                         \
  V(ftp_string, "ftp:")                                                       \
  V(function_string, "function")                                              \
  V(get_data_clone_error_string, "_getDataCloneError")                        \
  V(get_shared_array_buffer_id_string, "_getSharedArrayBufferId")             \
  V(gid_string, "gid")                                                        \
  V(h2_string, "h2")                                                          \
  V(help_text_string, "helpText")                                             \
  V(homedir_string, "homedir")                                                \
  V(host_string, "host")                                                      \
  V(hostmaster_string, "hostmaster")                                          \
  V(http_1_1_string, "http/1.1")                                              \
  V(http_string, "http:")                                                     \
  V(https_string, "https:")                                                   \
  V(identity_string, "identity")                                              \
  V(invalid_sni_context_string, "Invalid SNI context")                        \
  V(ipv4_string, "IPv4")                                                      \
  V(ipv6_string, "IPv6")                                                      \
  V(length_string, "length")                                                  \
  V(library_string, "library")                                                \
  V(max_concurrent_streams_string, "maxConcurrentStreams")                    \
  V(message_port_constructor_string, "MessagePort")                           \
  V(message_string, "message")                                                \
  V(messageerror_string, "messageerror")                                      \
  V(minttl_string, "minttl")                                                  \
  V(mx_string, "MX")                                                          \
  V(name_string, "name")                                                      \
  V(naptr_string, "NAPTR")                                                    \
  V(no_global_search_paths_string, "noGlobalSearchPaths")                     \
  V(ns_string, "NS")                                                          \
  V(nsname_string, "nsname")                                                  \
  V(object_string, "Object")                                                  \
  V(ocsp_request_string, "OCSPRequest")                                       \
  V(oncertcb_string, "oncertcb")                                              \
  V(onchange_string, "onchange")                                              \
  V(onclienthello_string, "onclienthello")                                    \
  V(oncomplete_string, "oncomplete")                                          \
  V(onconnection_string, "onconnection")                                      \
  V(ondone_string, "ondone")                                                  \
  V(onerror_string, "onerror")                                                \
  V(onexit_string, "onexit")                                                  \
  V(onhandshakedone_string, "onhandshakedone")                                \
  V(onhandshakestart_string, "onhandshakestart")                              \
  V(onkeylog_string, "onkeylog")                                              \
  V(onmessage_string, "onmessage")                                            \
  V(onnewsession_string, "onnewsession")                                      \
  V(onocspresponse_string, "onocspresponse")                                  \
  V(onreadstart_string, "onreadstart")                                        \
  V(onreadstop_string, "onreadstop")                                          \
  V(onsignal_string, "onsignal")                                              \
  V(onwrite_string, "onwrite")                                                \
  V(openssl_error_stack, "opensslErrorStack")                                 \
  V(options_string, "options")                                                \
  V(order_string, "order")                                                    \
  V(password_string, "password")                                              \
  V(path_string, "path")                                                      \
  V(pid_string, "pid")                                                        \
  V(ping_rtt_string, "pingRTT")                                               \
  V(port1_string, "port1")                                                    \
  V(port2_string, "port2")                                                    \
  V(port_string, "port")                                                      \
  V(preference_string, "preference")                                          \
  V(priority_string, "priority")                                              \
  V(psk_string, "psk")                                                        \
  V(ptr_string, "PTR")                                                        \
  V(query_string, "query")                                                    \
  V(read_host_object_string, "_readHostObject")                               \
  V(reason_string, "reason")                                                  \
  V(refresh_string, "refresh")                                                \
  V(regexp_string, "regexp")                                                  \
  V(replacement_string, "replacement")                                        \
  V(retry_string, "retry")                                                    \
  V(scheme_string, "scheme")                                                  \
  V(serial_string, "serial")                                                  \
  V(servername_string, "servername")                                          \
  V(service_string, "service")                                                \
  V(session_id_string, "sessionId")                                           \
  V(shell_string, "shell")                                                    \
  V(should_not_register_esm_loader_string, "shouldNotRegisterESMLoader")      \
  V(sni_context_string, "sni_context")                                        \
  V(soa_string, "SOA")                                                        \
  V(source_map_url_string, "sourceMapURL")                                    \
  V(srv_string, "SRV")                                                        \
  V(stack_string, "stack")                                                    \
  V(stdio_string, "stdio")                                                    \
  V(stream_average_duration_string, "streamAverageDuration")                  \
  V(stream_count_string, "streamCount")                                       \
  V(syscall_string, "syscall")                                                \
  V(tls_ticket_string, "tlsTicket")                                           \
  V(ttl_string, "ttl")                                                        \
  V(txt_string, "TXT")                                                        \
  V(type_string, "type")                                                      \
  V(uid_string, "uid")                                                        \
  V(unknown_string, "<unknown>")                                              \
  V(unsupported_transfer_string,                                              \
    "Cannot transfer object of unsupported type.")                            \
  V(url_string, "url")                                                        \
  V(username_string, "username")                                              \
  V(value_string, "value")                                                    \
  V(verify_error_string, "verifyError")                                       \
  V(weight_string, "weight")                                                  \
  V(write_host_object_string, "_writeHostObject")                             \
  V(ws_string, "ws:")                                                         \
  V(wss_string, "wss:")                                                       \
  V(zero_return_string, "ZERO_RETURN")

// Templates shared by every environment on the isolate: (accessor, type).
#define PER_ISOLATE_TEMPLATE_PROPERTIES(V)                                    \
  V(async_wrap_ctor_template, v8::FunctionTemplate)                           \
  V(base_object_ctor_template, v8::FunctionTemplate)                          \
  V(binding_data_ctor_template, v8::FunctionTemplate)                         \
  V(blob_constructor_template, v8::FunctionTemplate)                          \
  V(compiled_fn_entry_template, v8::ObjectTemplate)                           \
  V(contextify_global_template, v8::ObjectTemplate)                           \
  V(contextify_wrapper_template, v8::ObjectTemplate)                          \
  V(env_proxy_ctor_template, v8::FunctionTemplate)                            \
  V(env_proxy_template, v8::ObjectTemplate)                                   \
  V(handle_wrap_ctor_template, v8::FunctionTemplate)                          \
  V(heap_snapshot_taker_template, v8::ObjectTemplate)                         \
  V(http2ping_constructor_template, v8::ObjectTemplate)                       \
  V(http2settings_constructor_template, v8::ObjectTemplate)                   \
  V(http2stream_constructor_template, v8::ObjectTemplate)                     \
  V(i18n_converter_template, v8::ObjectTemplate)                              \
  V(libuv_stream_wrap_ctor_template, v8::FunctionTemplate)                    \
  V(message_port_constructor_template, v8::FunctionTemplate)                  \
  V(microtask_queue_ctor_template, v8::FunctionTemplate)                      \
  V(pipe_constructor_template, v8::FunctionTemplate)                          \
  V(script_context_constructor_template, v8::FunctionTemplate)                \
  V(secure_context_constructor_template, v8::FunctionTemplate)                \
  V(shutdown_wrap_template, v8::ObjectTemplate)                               \
  V(tcp_constructor_template, v8::FunctionTemplate)                           \
  V(tty_constructor_template, v8::FunctionTemplate)                           \
  V(write_wrap_template, v8::ObjectTemplate)

// Strong values of a realm, empty until set: (accessor, type).
#define PER_REALM_STRONG_PERSISTENT_VALUES(V)                                 \
  V(async_hooks_after_function, v8::Function)                                 \
  V(async_hooks_before_function, v8::Function)                                \
  V(async_hooks_binding, v8::Object)                                          \
  V(async_hooks_callback_trampoline, v8::Function)                            \
  V(async_hooks_destroy_function, v8::Function)                               \
  V(async_hooks_init_function, v8::Function)                                  \
  V(async_hooks_promise_resolve_function, v8::Function)                       \
  V(buffer_prototype_object, v8::Object)                                      \
  V(builtin_module_require, v8::Function)                                     \
  V(crypto_key_object_handle_constructor, v8::Function)                       \
  V(crypto_key_object_private_constructor, v8::Function)                      \
  V(crypto_key_object_public_constructor, v8::Function)                       \
  V(crypto_key_object_secret_constructor, v8::Function)                       \
  V(enhance_fatal_stack_after_inspector, v8::Function)                        \
  V(enhance_fatal_stack_before_inspector, v8::Function)                       \
  V(fs_use_promises_symbol, v8::Symbol)                                       \
  V(get_source_map_error_source, v8::Function)                                \
  V(host_import_module_dynamically_callback, v8::Function)                    \
  V(host_initialize_import_meta_object_callback, v8::Function)                \
  V(http2session_on_altsvc_function, v8::Function)                            \
  V(http2session_on_error_function, v8::Function)                             \
  V(http2session_on_frame_error_function, v8::Function)                       \
  V(http2session_on_goaway_data_function, v8::Function)                       \
  V(http2session_on_headers_function, v8::Function)                           \
  V(http2session_on_origin_function, v8::Function)                            \
  V(http2session_on_ping_function, v8::Function)                              \
  V(http2session_on_priority_function, v8::Function)                          \
  V(http2session_on_settings_function, v8::Function)                          \
  V(http2session_on_stream_close_function, v8::Function)                      \
  V(http2session_on_stream_trailers_function, v8::Function)                   \
  V(immediate_callback_function, v8::Function)                                \
  V(inspector_console_extension_installer, v8::Function)                      \
  V(inspector_disable_async_hooks, v8::Function)                              \
  V(inspector_enable_async_hooks, v8::Function)                               \
  V(internal_binding_loader, v8::Function)                                    \
  V(maybe_cache_generated_source_map, v8::Function)                           \
  V(messaging_deserialize_create_object, v8::Function)                        \
  V(performance_entry_callback, v8::Function)                                 \
  V(performance_entry_template, v8::Function)                                 \
  V(prepare_stack_trace_callback, v8::Function)                               \
  V(primordials, v8::Object)                                                  \
  V(primordials_safe_map_prototype_object, v8::Object)                        \
  V(process_object, v8::Object)                                               \
  V(promise_reject_callback, v8::Function)                                    \
  V(snapshot_deserialize_callback, v8::Function)                              \
  V(snapshot_deserialize_main, v8::Function)                                  \
  V(snapshot_serialize_callback, v8::Function)                                \
  V(source_map_cache_getter, v8::Function)                                    \
  V(tick_callback_function, v8::Function)                                     \
  V(timers_callback_function, v8::Function)                                   \
  V(tls_wrap_constructor_function, v8::Function)                              \
  V(trace_category_state_function, v8::Function)                              \
  V(udp_constructor_function, v8::Function)                                   \
  V(url_constructor_function, v8::Function)                                   \
  V(wasm_streaming_compilation_impl, v8::Function)                            \
  V(wasm_streaming_object_constructor, v8::Function)

#endif  // SRC_ENV_PROPERTIES_H_
