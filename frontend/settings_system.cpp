// The settings' choices that ask the system: the message language (ZV_LANG,
// the setting, the preferred locales) and the display.
#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/settings.h"
#include "gamedata/messages.h"

void Settings::apply_language() const {
    std::vector<std::string> codes;
    if (SDL_Locale* list = SDL_GetPreferredLocales()) {
        for (SDL_Locale* l = list; l->language; ++l) codes.push_back(l->language);
        SDL_free(list);
    }
    const char* env = std::getenv("ZV_LANG");
    set_language(parse_language(env ? env : language, lang_from_locales(codes)));
}

int display_index(int display, int count) {
    return display >= 0 && display < count ? display : 0;
}

int Settings::display_id() const {
    // SDL2 numbers displays from 0, the primary first; a negative count
    // (video not started) falls back to the primary as well.
    return display_index(display, SDL_GetNumVideoDisplays());
}
