// Entry point of tav_standaloneencoder.
#include <standalone_encoder/tavse_app.h>

wxIMPLEMENT_APP(tavse_app);
