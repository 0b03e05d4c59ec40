// Linked into the *_fake_tests executables only. A fake there may share the
// executable with the core unit it replaces, when the test needs that unit for
// another function: the linker keeps the fake's definition, and
// AddressSanitizer must not take the second registration of a faked global
// for a one-definition-rule violation. Options given in ASAN_OPTIONS still
// apply on top of this.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }
#endif
