/* Opens fine but announces nothing: no record, no entry symbol. */
int registers_nothing_marker(void) { return 42; }
