// SPDX-License-Identifier: MIT
// `serve --watch`: the configuration files watched on disk (inotify). An editor saves by
// writing the file, or by writing another and renaming it over the first, so the folders are
// watched for a file of either name closed after writing, moved in or removed; the events of
// one burst read together make one call.
#ifndef C7ECTL_SERVE_WATCH_H
#define C7ECTL_SERVE_WATCH_H

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace c7ectl {

class file_watch {
  public:
    // Calls on_change (on the watch's own thread) with the name of a file that changed.
    file_watch(const std::vector<std::string> &files,
               std::function<void(const std::string &)> on_change);
    ~file_watch();
    file_watch(const file_watch &) = delete;
    file_watch &operator=(const file_watch &) = delete;

    // Empty when watching, else why not.
    const std::string &error() const { return error_; }

  private:
    void run();

    struct watched {
        int descriptor;
        std::string folder;
        std::string name;
    };
    std::vector<watched> watched_;
    std::function<void(const std::string &)> on_change_;
    int inotify_ = -1;
    int stop_[2] = {-1, -1};
    std::string error_;
    std::thread thread_;
};

} // namespace c7ectl

#endif
