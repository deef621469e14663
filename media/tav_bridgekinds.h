#pragma once
// The two shared-memory bridge kinds: the Jitter slots the media cache
// opens at start-up ("/media/jitter_bridges/" "open" of them) and the
// ".tavbridge" description files that open as video bridges. The program
// registers them at start-up, before the media cache is built.
void tav_register_bridge_media_kinds();
