#include "export/copy_workers.h"

#include "core/document_place.h"
#include "platform/staged_file.h"

#include <cerrno>

namespace exportprep {

CopyWorkers::CopyWorkers(const platform::StagingFolder& folder, core::DocumentLocator& locator, int threads, int batch,
                         int queued)
    : folder_(folder), locator_(locator), batch_(std::size_t(std::max(1, batch))),
      queued_(std::size_t(std::max(1, queued)))
{
    filling_.reserve(batch_);
    for (int i = 0; i < std::max(1, threads); ++i)
        threads_.emplace_back([this] { work(); });
    threads_.emplace_back([this] { flushWhileRunning(); });
}

CopyWorkers::~CopyWorkers()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    jobReady_.notify_all();
    roomFree_.notify_all();
    stop_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void CopyWorkers::submit(CopyJob job)
{
    // Handed over a batch at a time: a thread woken per document would cost more than its copy.
    filling_.emplace_back(submitted_++, std::move(job));
    if (filling_.size() >= batch_)
        flush();
}

void CopyWorkers::flush()
{
    if (filling_.empty())
        return;
    std::unique_lock<std::mutex> guard(lock_);
    roomFree_.wait(guard, [&] { return jobs_.size() < queued_ || stopping_; });
    jobs_.push_back(std::move(filling_));
    guard.unlock();
    jobReady_.notify_one();
    filling_ = Batch();
    filling_.reserve(batch_);
}

std::vector<CopyResult> CopyWorkers::take(std::chrono::milliseconds wait)
{
    if (wait.count() > 0)
        flush();
    std::vector<CopyResult> out;
    std::unique_lock<std::mutex> guard(lock_);
    auto ready = [&] { return !done_.empty() && done_.begin()->first == taken_; };
    if (wait.count() > 0 && taken_ < submitted_ && !ready()) {
        waiting_ = true;
        resultReady_.wait_for(guard, wait, ready);
        waiting_ = false;
    }
    while (ready()) {
        out.push_back(std::move(done_.begin()->second));
        done_.erase(done_.begin());
        ++taken_;
    }
    return out;
}

qint64 CopyWorkers::pending() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return submitted_ - taken_;
}

int CopyWorkers::flushError() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return flushError_;
}

void CopyWorkers::flushWhileRunning()
{
    // The run's files would otherwise stay in memory until the closing sync writes them all
    // while the user waits; written back as they come, they reach the disk while the run works.
    // The closing sync still makes the run durable.
    constexpr auto kEvery = std::chrono::seconds(2);
    std::unique_lock<std::mutex> guard(lock_);
    qint64 flushed = 0;
    for (;;) {
        stop_.wait_for(guard, kEvery, [&] { return stopping_; });
        if (stopping_)
            return;
        if (submitted_ == flushed)
            continue;
        flushed = submitted_;
        guard.unlock();
        const int error = folder_.sync();
        guard.lock();
        if (flushError_ == 0)
            flushError_ = error;
    }
}

void CopyWorkers::work()
{
    for (;;) {
        std::unique_lock<std::mutex> guard(lock_);
        jobReady_.wait(guard, [&] { return !jobs_.empty() || stopping_; });
        if (stopping_)
            return;
        Batch batch = std::move(jobs_.front());
        jobs_.pop_front();
        guard.unlock();
        roomFree_.notify_one();

        for (auto& [seq, job] : batch) {
            guard.lock();
            const bool skip = diskFull_ || stopping_;
            guard.unlock();
            CopyResult result;
            if (skip) {
                result.kind = CopyResult::Skipped;
                result.job = std::move(job);
            } else {
                result = perform(std::move(job));
            }
            guard.lock();
            diskFull_ = diskFull_ || result.diskFull;
            done_.emplace(seq, std::move(result));
            const bool wake = waiting_;
            guard.unlock();
            if (wake)
                resultReady_.notify_all();
        }
    }
}

CopyResult CopyWorkers::perform(CopyJob&& job)
{
    CopyResult r;
    // The stored name is opened as it is; in a folder written on Windows, a group folder or file
    // name stored in another case is found in the folder's listing, made once per run.
    QString source = job.folder + job.fileName;
    platform::SourceFile in;
    auto missing = [&] { return in.error() == ENOENT || in.error() == ENOTDIR; };
    if (!in.open(source) && job.mapped && missing()) {
        const QString stored = source;
        source = locator_.foundPath(job.base, stored);
        // A name found in a listing that has gone since: the folder is listed again.
        if (source != stored && !in.open(source) && missing())
            source = locator_.foundPath(job.base, stored, true);
        if (!in.isOpen() && source != stored)
            in.open(source);
    }
    r.source = source;
    // Both files are staged (unnamed, or under temporary names) and given their names only when
    // both are complete: a failure leaves no partial file and an existing file of the same name
    // as it was.
    platform::StagedFile copy(folder_, job.docName);
    bool sourceFailed = !in.isOpen();
    if (sourceFailed || !copy.open() || !copy.copyFrom(in, sourceFailed) || !copy.finish()) {
        copy.discard();
        if (sourceFailed) {
            r.kind = CopyResult::SourceFailed;
            r.error = in.isOpen() ? 0 : in.error();
        } else {
            r.kind = CopyResult::TargetFailed;
            r.error = copy.error();
            r.errorText = copy.errorText();
            r.diskFull = platform::isDiskFull(copy.error());
        }
        r.job = std::move(job);
        return r;
    }
    in.close();
    platform::StagedFile xml(folder_, job.xmlName);
    if (!xml.open() || !xml.write(job.xml) || !xml.finish()) {
        r.kind = CopyResult::MetadataFailed;
        r.error = xml.error();
        r.errorText = xml.errorText();
        r.diskFull = platform::isDiskFull(xml.error());
    } else if (!copy.commit()) { // the staged metadata document goes with it
        r.kind = CopyResult::CopyCommitFailed;
        r.error = copy.error();
        r.errorText = copy.errorText();
    } else if (!xml.commit()) {
        r.kind = CopyResult::XmlCommitFailed;
        r.error = xml.error();
        r.errorText = xml.errorText();
    }
    r.job = std::move(job);
    return r;
}

} // namespace exportprep
