#pragma once
// Wiring of the streamed movies into the running program. The decoder
// threads live from the open of their movie to the orphan sweep that
// follows their retirement: the sweep runs once per frame on the main
// thread, and the teardown retires what is left and waits (bounded) for
// the last decoder before the GL context goes.
//
// TAVOSCOPE_PROBE_MOVIE may name a movie file: it is opened at start-up as
// a streamed movie and played by a stand-in clip, one frame per program
// frame, and the start-up protocol reports the open and the first decoded
// frames. It proves the movie path in an installation before the layers
// that normally show movies exist.
#include <string>

// Creation step: what the decoders need of the program (the start-up flag),
// then the probe movie.
void install_movie_services();
// Frame step: the probe's frame, then the orphan sweep.
void movie_frame_work();
// Teardown step.
void shut_down_movies();
