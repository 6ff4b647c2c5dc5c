/*
 * Opens a database file and serves its catalog, table definitions, tables and raw pages, each read
 * wrapped in readOperation on the PageFile held by the shared DatabaseImpl. open checks the file
 * length, header and password, sets the encoding key, then loads the catalog; the Database and
 * every Table it opens share that impl. ReadOperation and WriteOperation are scoped guards: a
 * write begins under the exclusive lock, is refused while foreign users hold the file, and if
 * destroyed without a commit discards its pages and reloads the catalog.
 */
#include <jet/database.h>

#include "base/error.h"
#include "base/format.h"
#include "catalog/database_impl.h"
#include "file/lock_info_file.h"
#include "file/read_operation.h"

#include <jet/unicode.h>

namespace jet {

Database::Database(std::shared_ptr<DatabaseImpl> impl) : impl_(std::move(impl)) {}
Database::~Database() = default;

Status Database::open(const std::string& path, const OpenOptions& options, std::unique_ptr<Database>* db)
{
    auto impl = std::make_shared<DatabaseImpl>();
    impl->path = path;
    impl->readOnly = options.readOnly;
    Status st = PageFile::open(path, !options.readOnly, &impl->file);
    if (!st)
        return st;
    // Under the shared lock: a journal a dead writer left is rolled back first.
    ReadHold hold(*impl->file);
    if (!hold.status())
        return hold.status();
    // A file of fewer than three pages is refused before page 0 is read.
    if (impl->file->pageCount() < 3)
        return Status::notADatabase(path, "the file is too short");
    // A bad header is thrown from inside the read and comes back as st.
    st = readOperation(*impl->file, [&] {
        const PagePtr page0 = impl->file->read(0);
        Status h = readHeader(path, *page0, &impl->header);
        if (!h)
            throwStatus(h);
    });
    if (!st)
        return st;
    // An empty stored password asks for none; otherwise the given UTF-8 password must match after
    // conversion.
    if (!impl->header.password.empty() && impl->header.password != fromUtf8(options.password))
        return Status::invalidPassword();
    // The key is set before the catalog is loaded, so the catalog pages are read with it.
    impl->file->setEncodingKey(impl->header.encodingKey);
    st = readOperation(*impl->file, [&] { impl->loadCatalog(); });
    if (!st)
        return st;
    // *db is set only here; every failure above leaves it untouched.
    db->reset(new Database(std::move(impl)));
    return Status::ok();
}

const std::string& Database::path() const { return impl_->path; }
bool Database::readOnly() const { return impl_->readOnly; }
std::uint32_t Database::pageCount() const { return impl_->file->pageCount(); }

std::vector<std::string> Database::tableNames() const
{
    std::vector<std::string> names;
    // System tables are left out here, though catalog() still lists them.
    for (const auto& e : impl_->catalog)
        if (!e.system)
            names.push_back(e.name);
    return names;
}

const std::vector<CatalogEntry>& Database::catalog() const { return impl_->catalog; }

const CatalogEntry* Database::findTable(std::string_view name) const { return impl_->find(name); }

Status Database::tableDefinition(std::string_view name, TableDef* def)
{
    const CatalogEntry* e = impl_->find(name);
    if (!e)
        return Status::noSuchTable(std::string(name));
    return readOperation(*impl_->file, [&] { *def = impl_->definition(*e); });
}

Status Database::openTable(std::string_view name, std::unique_ptr<Table>* table)
{
    TableDef def;
    Status st = tableDefinition(name, &def);
    if (!st)
        return st;
    // The Table shares impl_ with this Database.
    table->reset(new Table(impl_, std::move(def)));
    return Status::ok();
}

Status Database::checkForeignUsers() const { return jet::checkForeignUsers(*impl_->file); }

Status Database::readPage(std::uint32_t number, std::vector<std::uint8_t>* page)
{
    return readOperation(*impl_->file, [&] {
        const PagePtr p = impl_->file->read(number);
        page->assign(p->begin(), p->end());
    });
}

Database::ReadOperation::ReadOperation(Database& db)
    : impl_(DatabaseInternals::of(db)), status_(impl_->file->beginRead())
{}

Database::ReadOperation::~ReadOperation()
{
    // endRead is paired only with a beginRead that succeeded.
    if (status_)
        impl_->file->endRead();
}

Database::WriteOperation::WriteOperation(Database& db) : impl_(DatabaseInternals::of(db))
{
    PageFile& file = *impl_->file;
    // begun_ stays false here, so the destructor does nothing.
    if (!file.writable()) {
        status_ = Status::openedForReading();
        return;
    }
    status_ = file.beginWrite();
    begun_ = status_.isOk();
    // Checked under the exclusive lock, as every write checks it: while the product has the file
    // open elsewhere nothing is written.
    if (begun_)
        status_ = jet::checkForeignUsers(file);
}

Database::WriteOperation::~WriteOperation()
{
    if (!begun_)
        return;
    PageFile& file = *impl_->file;
    // Writes never committed, or whose commit failed, are dropped before the lock is released.
    if (!done_)
        file.discard();
    file.endWrite();
    // Tables the forgotten writes made are gone again from this connection's catalog.
    if (!done_)
        (void)readOperation(file, [&] { impl_->loadCatalog(); });
}

Status Database::WriteOperation::commit()
{
    if (!status_)
        return status_;
    if (done_)
        return Status::invalidArgument("The operation was already committed.");
    // done_ is set first and cleared again if the commit fails, so the destructor still discards
    // and reloads the catalog.
    done_ = true;
    PageFile& file = *impl_->file;
    Status st = file.commit();
    if (!st) {
        file.discard();
        done_ = false;
    }
    return st;
}

} // namespace jet
