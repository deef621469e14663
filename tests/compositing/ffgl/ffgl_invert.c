/* A test plug-in: inverts its input's colours. It declares 70 parameters
   (the host shows at most 64); parameter 0 is the amount of inversion.
   With parameter 1 ("Show time") above 0.5 it paints the time the host
   set instead: red = seconds / 10, green = 1 while the time is above 0. */
#include <GL/gl.h>
#include <compositing/tav_ffgl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PARAMETERS 70

/* One per successful FF_INSTANTIATEGL call; its address is the instance id the host passes back
   until FF_DEINSTANTIATEGL frees it. */
typedef struct instance {
  float values[PARAMETERS];
  uint32_t width, height;
  double time;
} instance;

static PluginInfoStruct info = {1, 500, {'T', 'I', 'N', 'V'}, "Test Invert", FF_EFFECT};
/* Handed out by pointer, so the storage must outlast the call. The names are empty until
   FF_INITIALISE fills them. */
static char names[PARAMETERS][16];

/* Clearing the pointer first zeroes the half of the union that a 32-bit number does not cover on
   64-bit systems. */
static FFMixed number(uint32_t n) {
  FFMixed m;
  m.PointerValue = 0;
  m.UIntValue = n;
  return m;
}

/* Parameters travel as the float's bit pattern in an integer; a plain conversion would turn 0.25
   into 0. */
static uint32_t bits(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

static void draw(instance* self, const ProcessOpenGLStruct* record) {
  /* The time picture needs an input texture too, since this check comes first. */
  if (record->numInputTextures < 1 || !record->inputTextures[0]) return;
  const FFGLTextureStruct* input = record->inputTextures[0];
  const float amount = self->values[0];
  if (self->values[1] > 0.5f) {
    const double red = self->time / 10.0;
    /* 5 seconds gives red 0.5; times below 0 and above 10 are held at 0 and 1. */
    glClearColor(red < 0 ? 0.0f : red > 1 ? 1.0f : (float)red, self->time > 0 ? 1.0f : 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  /* A 0 to 1 projection lets the corners double as texture coordinates. */
  glOrtho(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, input->Handle);
  /* The texture environment computes 1 - colour. */
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
  /* The amount acts as a switch: 0.6 inverts fully, 0.5 passes the colour unchanged. */
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, amount > 0.5f ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(1, 0);
  glVertex2f(1, 0);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(0, 1);
  glEnd();
  /* Puts back GL's default mode, so later textured drawing is not inverted. */
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

__attribute__((visibility("default"))) FFMixed plugMain(uint32_t code, FFMixed value, FFInstanceID id) {
  instance* self = (instance*)id;
  /* The cases overwrite this failure when they have an answer, so an unknown code or a failed
     check returns FF_FAIL. */
  FFMixed answer = number(FF_FAIL);
  switch (code) {
    case FF_GETINFO: answer.PointerValue = &info; break;
    case FF_INITIALISE:
      for (int i = 0; i < PARAMETERS; ++i)
        snprintf(names[i], sizeof names[i], i == 0 ? "Amount" : i == 1 ? "Show time" : "Param %d", i);
      answer = number(FF_SUCCESS);
      break;
    case FF_DEINITIALISE: answer = number(FF_SUCCESS); break;
    case FF_GETNUMPARAMETERS: answer = number(PARAMETERS); break;
    case FF_GETPARAMETERNAME:
      if (value.UIntValue < PARAMETERS) answer.PointerValue = names[value.UIntValue];
      break;
    /* The 0.25 lies below the 0.5 above which "Show time" takes effect. */
    case FF_GETPARAMETERDEFAULT: answer = number(bits(value.UIntValue == 0 ? 1.0f : 0.25f)); break;
    case FF_SETPARAMETER: {
      const SetParameterStruct* set = (const SetParameterStruct*)value.PointerValue;
      if (self && set && set->ParameterNumber < PARAMETERS) {
        /* The reverse of bits(): the bytes are copied, not converted. */
        memcpy(&self->values[set->ParameterNumber], &set->NewParameterValue.UIntValue, sizeof(float));
        answer = number(FF_SUCCESS);
      }
      break;
    }
    case FF_GETPARAMETER:
      if (self && value.UIntValue < PARAMETERS) answer = number(bits(self->values[value.UIntValue]));
      break;
    case FF_SETTIME:
      if (self && value.PointerValue) {
        self->time = *(const double*)value.PointerValue;
        answer = number(FF_SUCCESS);
      }
      break;
    case FF_INSTANTIATEGL: {
      const FFGLViewportStruct* viewport = (const FFGLViewportStruct*)value.PointerValue;
      instance* made = (instance*)calloc(1, sizeof(instance));
      if (made && viewport) {
        made->width = viewport->width;
        made->height = viewport->height;
        /* calloc leaves the rest at 0, so a fresh instance inverts and does not show the time. */
        made->values[0] = 1.0f;
        answer.PointerValue = made;
      }
      break;
    }
    case FF_DEINSTANTIATEGL:
      /* free accepts null; after it the id must not be used again. */
      free(self);
      answer = number(FF_SUCCESS);
      break;
    case FF_PROCESSOPENGL:
      if (self && value.PointerValue) {
        draw(self, (const ProcessOpenGLStruct*)value.PointerValue);
        answer = number(FF_SUCCESS);
      }
      break;
    default: break;
  }
  return answer;
}
