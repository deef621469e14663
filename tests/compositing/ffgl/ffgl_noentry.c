/* A library that is no plug-in: it lacks the entry point. */
__attribute__((visibility("default"))) int not_the_entry_point(void) { return 1; }
