#pragma once
// A forward-only, read-only walk over the rows of one query: test the end, read columns of the
// current row by name (without regard to case), move on, close.
#include "db/value.h"

#include <QHash>
#include <QStringList>
#include <memory>

namespace db {

// What an engine implements to feed a Recordset.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual QStringList columnNames() const = 0; // in select-list order
    virtual bool atEnd() const = 0;
    virtual void advance() = 0;                // only called when not at the end
    virtual Value value(int column) const = 0; // of the current row; only when not at the end
    // Rows the walk will give in all, known without reading them; -1 when the engine cannot tell.
    virtual qint64 rowCount() const { return -1; }
};

class Recordset {
public:
    Recordset() = default; // a closed recordset
    explicit Recordset(std::unique_ptr<Cursor> cursor);
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;
    ~Recordset();

    bool isOpen() const { return cursor_ != nullptr; }
    bool eof() const;                       // error 3704 when closed
    void moveNext();                        // error 3021 at the end
    Value field(const QString& name) const; // error 3265 for an unknown name, 3021 at the end
    Value field(int index) const;           // 0-based select-list position
    Value operator[](const QString& name) const { return field(name); }
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    int fieldIndex(const QString& name) const; // -1 when there is no such column
    QStringList columnNames() const;
    int columnCount() const { return static_cast<int>(names_.size()); }
    // How many rows the whole walk gives, without a pass over them; -1 when not known.
    qint64 recordCount() const;
    void close(); // harmless when already closed

private:
    std::unique_ptr<Cursor> cursor_;
    QStringList names_;
    QHash<QString, int> index_; // case-folded name -> first column of that name
};

} // namespace db
