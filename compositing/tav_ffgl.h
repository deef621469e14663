#pragma once
// The plug-in interface of FreeFrameGL 1.5 effects, as this host speaks it:
// one exported entry point "plugMain" that takes a function code, one
// 64-bit-clean argument (a 32-bit number, a float's bits or a pointer) and
// the instance handle, and answers in the same form. Plain C, so that
// plug-ins written in C or C++ build against it.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef union FFMixed {
  uint32_t UIntValue;
  void* PointerValue;
} FFMixed;

typedef uintptr_t FFInstanceID;
typedef FFMixed (*FF_Main_FuncPtr)(uint32_t functionCode, FFMixed inputValue, FFInstanceID instanceID);

// Function codes.
enum {
  FF_GETINFO = 0,
  FF_INITIALISE = 1,
  FF_DEINITIALISE = 2,
  FF_GETNUMPARAMETERS = 4,
  FF_GETPARAMETERNAME = 5,
  FF_GETPARAMETERDEFAULT = 6,
  FF_SETPARAMETER = 8,
  FF_GETPARAMETER = 9,
  FF_GETPLUGINCAPS = 10,
  FF_PROCESSOPENGL = 17,
  FF_INSTANTIATEGL = 18,
  FF_DEINSTANTIATEGL = 19,
  FF_SETTIME = 20
};

// Answers.
#define FF_SUCCESS 0u
#define FF_FAIL 0xFFFFFFFFu

// Plug-in types in the information record.
enum { FF_EFFECT = 0, FF_SOURCE = 1 };

typedef struct PluginInfoStruct {
  uint32_t APIMajorVersion;
  uint32_t APIMinorVersion;
  unsigned char PluginUniqueID[4];
  unsigned char PluginName[16];  // not terminated when all 16 are used
  uint32_t PluginType;
} PluginInfoStruct;

typedef struct FFGLViewportStruct {
  uint32_t x, y, width, height;
} FFGLViewportStruct;

typedef struct FFGLTextureStruct {
  uint32_t Width, Height;
  uint32_t HardwareWidth, HardwareHeight;
  uint32_t Handle;  // GL texture name
} FFGLTextureStruct;

typedef struct ProcessOpenGLStruct {
  uint32_t numInputTextures;
  FFGLTextureStruct** inputTextures;
  uint32_t HostFBO;  // the framebuffer the plug-in must leave bound
} ProcessOpenGLStruct;

// FF_SETPARAMETER's argument; the value is a float's bits.
typedef struct SetParameterStruct {
  uint32_t ParameterNumber;
  FFMixed NewParameterValue;
} SetParameterStruct;

// FF_SETTIME's argument points at a double (seconds).

#ifdef __cplusplus
}
#endif
