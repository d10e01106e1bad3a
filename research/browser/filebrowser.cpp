#include "filebrowser.h"

#include <stdlib.h>
#include <string.h>

#include "filebrowser_open_internal.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"

namespace {

const char kPluginScheme[] = "korvi-custom://";

struct filebrowser_t {
    browser_t base;  // first: the discovery thread polls any browser as a browser_t
    FILE* file;
};

// Cuts one trailing newline, then one trailing carriage return, so lines of a
// file saved on Windows name the same addresses.
void cut_line_end(char* line) {
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
}

// Reads to the end of the file; later polls continue from there, so each line
// is handed over once. Every piece is handed over as read (an empty line
// gives an empty address).
KorviNyrStatus filebrowser_poll(browser_t* browser, int32_t /*budget_ms*/) {
    filebrowser_t* self = reinterpret_cast<filebrowser_t*>(browser);
    if (self == nullptr || self->file == nullptr) return KORVI_NYR_STATUS_OK;
    char line[FILEBROWSER_LINE_MAX + 1];
    while (fgets(line, sizeof line, self->file) != nullptr) {
        cut_line_end(line);
        // The file lies in whatever folder the script runs in, and a plug-in
        // URL makes the module load the library it names: say so in the log
        // before that can happen.
        if (strncmp(line, kPluginScheme, sizeof kPluginScheme - 1) == 0) {
            log_message(1, "The address file eyetrackers.txt names the plug-in tracker library \"%s\".", line);
        }
        if (self->base.url_callback != nullptr) self->base.url_callback(line, BROWSER_SOURCE_FILE);
    }
    return KORVI_NYR_STATUS_OK;
}

}  // namespace

browser_t* filebrowser_create_from_stream(browser_url_callback_t callback, FILE* stream) {
    filebrowser_t* self = static_cast<filebrowser_t*>(calloc(1, sizeof(filebrowser_t)));
    if (self == nullptr) {
        if (stream != nullptr) fclose(stream);
        return nullptr;
    }
    self->base.poll = filebrowser_poll;
    self->base.url_callback = callback;
    self->file = stream;
    return &self->base;
}

browser_t* filebrowser_create(browser_url_callback_t callback, const char* path) {
    return filebrowser_create_from_stream(callback, filebrowser_open(path));
}

void filebrowser_destroy(browser_t* browser) {
    filebrowser_t* self = reinterpret_cast<filebrowser_t*>(browser);
    if (self == nullptr) return;
    if (self->file != nullptr) fclose(self->file);
    free(self);
}
