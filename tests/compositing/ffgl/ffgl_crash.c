/* A plug-in that crashes as soon as the host asks it anything. */
#include <compositing/tav_ffgl.h>
#include <signal.h>
__attribute__((visibility("default"))) FFMixed plugMain(uint32_t code, FFMixed value, FFInstanceID id) {
  (void)code;
  (void)value;
  (void)id;
  raise(SIGSEGV);
  FFMixed m;
  m.UIntValue = FF_FAIL;
  return m;
}
