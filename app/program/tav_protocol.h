#pragma once
// The protocol lines of start-up and teardown on the standard error stream,
// written only while "/stability/" "show_message_during_startup" is on, so
// that a start that hangs or crashes shows how far it came.
void set_protocol_enabled(bool enabled);
bool protocol_enabled();

// "Init protocol: <text>"
void startup_protocol_line(const char* text);
// "Shutdown protocol: <step>"
void shutdown_protocol_line(const char* step);
// "Frame loop: <n> frames drawn", once when the loop has run 50 frames: the
// start is complete and pacing works.
void frame_loop_milestone(long frames_drawn);
