// A library for the dynamic loading tests: one exported function.
#if defined(_WIN32)
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT int KoPxieProbeAnswer() {
  return 42;
}
