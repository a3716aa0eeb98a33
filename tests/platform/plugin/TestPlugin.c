/* A minimal plug-in: one exported C function and one exported value. */
__attribute__((visibility("default"))) int platformTestAdd(int a, int b) { return a + b; }
__attribute__((visibility("default"))) int platformTestValue = 42;
