// Body files: datapath/datamsg/N.txt, the text followed by one newline.
// A body file is always replaced whole: the text goes to a temporary file
// beside the body directory (in it when its parent cannot take one), which
// is then renamed over the body file.
#pragma once
#include <pthread.h>

#include <string>
#include <string_view>

class body_writer {
public:
    body_writer() = default;
    body_writer(const body_writer&) = delete;
    body_writer& operator=(const body_writer&) = delete;
    ~body_writer();  // removes a temporary file that was not committed

    // Starts writing the text (up to a NUL byte, as a C string prints) and
    // one newline to a temporary file in `dir`, mode 0644, and flushing it
    // to disk. That runs while the caller goes on (a posting makes its
    // password digest meanwhile); written() and commit() wait for it.
    // `also`, when given, runs on the same side after the flush: work the
    // caller needs later that touches nothing the caller uses meanwhile.
    void prepare(const std::string& dir, std::string_view text, void (*also)() = nullptr);
    // Waits until the temporary file is made and holds the text; false (and
    // nothing left behind) when it could not be made or written.
    bool written();
    // Waits for the flush, then renames the temporary file to `path`. False
    // when the file could not be made, made durable or renamed.
    bool commit(const std::string& path);
    // The text being written (without the final newline), and the mtime and
    // change time of the directory just before commit() renamed the file
    // into it (mtime nsec -1 when unknown): the search index compares them
    // with what it recorded.
    std::string_view text() const { return text_; }
    const std::string& dir() const { return dir_; }
    int64_t dir_mtime_sec() const { return dir_sec_; }
    int64_t dir_mtime_nsec() const { return dir_nsec_; }
    int64_t dir_ctime_sec() const { return dir_csec_; }
    int64_t dir_ctime_nsec() const { return dir_cnsec_; }
    // Removes a temporary file that was not committed (the destructor does
    // too). Called before the store returns a failure.
    void discard();
    // The errno of the step that failed (for the operator's log), 0 when
    // none did.
    int error() const { return err_; }

private:
    bool finish();     // waits for the flush and the file's close
    void join();       // waits for the flusher, if one runs
    void write_out();  // makes, fills, flushes and closes the file (the flusher)
    static void* flusher_main(void* self);

    std::string text_;
    std::string dir_;
    int64_t dir_sec_ = 0;
    int64_t dir_nsec_ = -1;
    int64_t dir_csec_ = 0;
    int64_t dir_cnsec_ = 0;
    std::string tmp_;    // the temporary file's name (its template until made)
    std::string tmp_inside_;  // the template inside the directory itself
    bool made_ = false;  // the temporary file exists
    void (*also_)() = nullptr;
    bool written_ = false;
    bool synced_ = false;  // flushed and closed
    pthread_t flusher_{};
    bool flushing_ = false;  // flusher_ runs, or ran and was not joined
    int err_ = 0;
};

// The whole body file at `path` into `text`; false when it cannot be
// opened or read.
bool read_body_file(const std::string& path, std::string& text);
