#pragma once
// The main window's menu commands that act on the documents the editor
// holds (the packed show, media, keystone), on kiosk mode and on the undo
// history, and the preload entries (the set's are run_set_command's).
class tavFrame;

// True when the command is one of these (run past the password lock).
bool run_document_command(tavFrame& frame, int id);
