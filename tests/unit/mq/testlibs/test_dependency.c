/* The dependency of the stand-in MQ library that needs one; the tests keep
 * it where the loader does not look, so that library is found yet does not
 * load. */
int PelkTestDependency(void) { return 1; }
