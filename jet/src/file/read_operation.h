#pragma once
// A read operation: under the file's shared lock, engine errors turned into a Status, and retried
// a few times when it meets an impossible structure, since a writer that takes none of our locks
// (Jet itself on another workstation) may be halfway through changing those pages.
#include "base/error.h"
#include "file/page_file.h"

#include <chrono>
#include <thread>

namespace jet {

constexpr int kReadAttempts = 5;

template <class F>
Status readOperation(PageFile& file, F&& f)
{
    Status st;
    for (int attempt = 1;; ++attempt) {
        const auto before = file.stamp();
        {
            ReadHold hold(file);
            if (!hold.status())
                return hold.status();
            st = guarded(f);
        }
        if (!st.isCorrupt() || attempt >= kReadAttempts)
            return st;
        // A file nobody is writing is really damaged: said at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        if (file.stamp() == before)
            return st;
        file.dropCache();
    }
}

} // namespace jet
