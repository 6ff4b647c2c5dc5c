#pragma once
// The file work of the export (open the document, stage its copy and its metadata document, give
// both their names) done by a few threads while the run reads the catalogue: the disk and the
// second core work while the engine reads rows, as a copy of many small files wants. Results come
// back in the order the documents were handed over, so the run reports them as it would have
// done one by one.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
class StagingFolder;
}
namespace core {
class DocumentLocator;
}

namespace exportprep {

// One document to copy into the export folder with its metadata document.
struct CopyJob {
    QString base;             // the archive's local folder
    QString folder;           // the document's group folder under it (with its closing separator)
    QString fileName;         // the stored file name
    bool mapped = false;      // a folder written on Windows: names may be stored in another case
    QString docName, xmlName; // the two names in the export folder
    QByteArray xml;           // the metadata document's bytes
    // What the run reports about it.
    QString nameKey;
    QString archivio;
    double record = 0;
};

struct CopyResult {
    enum Kind {
        Exported,         // both files are in place
        SourceFailed,     // the document could not be opened or read
        TargetFailed,     // its copy could not be written
        MetadataFailed,   // the metadata document could not be written (nor the document named)
        CopyCommitFailed, // the copy could not be given its name
        XmlCommitFailed,  // the document is in place, its metadata document could not be named
        Skipped,          // not tried: the disk filled up before
    };
    Kind kind = Exported;
    CopyJob job;
    QString source;    // the path the document was read from (or tried)
    int error = 0;     // errno: the failed open's (0: a read failed) or the target's
    QString errorText; // the target's failure in the user's words
    bool diskFull = false;
};

class CopyWorkers {
public:
    // `threads` workers; jobs are handed over `batch` at a time, at most `queued` batches waiting.
    // One more thread starts the write-back of the files every few seconds, so that the sync at
    // the end of the run finds little left to write.
    CopyWorkers(const platform::StagingFolder& folder, core::DocumentLocator& locator, int threads, int batch,
                int queued);
    // Lets the jobs under way finish, skips the others.
    ~CopyWorkers();
    CopyWorkers(const CopyWorkers&) = delete;
    CopyWorkers& operator=(const CopyWorkers&) = delete;

    // Hands a job over (with the next ones of its batch); waits while the queue is full.
    void submit(CopyJob job);
    // Hands the jobs of an unfinished batch over.
    void flush();
    // The results ready in submission order, waiting up to `wait` for the next one when none is.
    std::vector<CopyResult> take(std::chrono::milliseconds wait);
    // Jobs handed over whose result has not been taken yet.
    qint64 pending() const;
    // The first failure of the early write-back (an errno), 0 when none.
    int flushError() const;

private:
    void work();
    void flushWhileRunning();
    CopyResult perform(CopyJob&& job);

    const platform::StagingFolder& folder_;
    core::DocumentLocator& locator_;
    const std::size_t batch_, queued_;
    using Batch = std::vector<std::pair<qint64, CopyJob>>;
    Batch filling_; // the batch being filled (the submitting thread's own)

    mutable std::mutex lock_;
    std::condition_variable jobReady_, roomFree_, resultReady_;
    std::deque<Batch> jobs_;
    std::map<qint64, CopyResult> done_;
    std::atomic<qint64> submitted_{0}; // counted by the submitting thread, read by the others
    qint64 taken_ = 0;
    bool stopping_ = false;
    bool waiting_ = false; // the submitting thread waits for a result
    bool diskFull_ = false;
    int flushError_ = 0;
    std::condition_variable stop_;
    std::vector<std::thread> threads_;
};

} // namespace exportprep
