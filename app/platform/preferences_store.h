#pragma once

#include "platform/key_value_store.h"

#include <QString>

struct sqlite3;

namespace tarvo {

// The per-user preferences: text values by key in one SQLite file that only its owner can read
// (the session token lives here on systems without a per-user secret store). WAL with
// synchronous=FULL, so a value that was set survives a power cut. The file is opened on first
// use and reopened after a failure, so a store that cannot be opened at start does not stop the
// app: every call then raises PreferencesError. A file that does not exist yet holds nothing:
// reading from it (the stored session at a till's first start) creates nothing, and the first
// write creates the file.
class PreferencesStore : public KeyValueStore {
public:
    explicit PreferencesStore(QString filePath = defaultFilePath());
    ~PreferencesStore() override;
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    // "preferences.sqlite3" in the per-user application-data folder.
    static QString defaultFilePath();

    QString filePath() const { return _filePath; }

    std::optional<QString> value(const QString& key) const override;
    void setValue(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    // One SQLite transaction: a failure rolls every change of the batch back.
    void apply(const std::vector<KeyValueChange>& changes) override;
    // Read and write in one IMMEDIATE transaction: the write lock is taken before the read.
    void update(const QString& key, const ValueChange& change) override;
    std::vector<QString> keysStartingWith(const QString& prefix) const override;
    // The connection of this store: tables kept in the same file share its transactions.
    std::shared_ptr<sqlite::Database> tables() override;
    // Removed values are zeroed in their pages as they go (secure_delete); this checkpoints the
    // journal into the file and truncates it, so no earlier version of a page is left on disk.
    void forgetReplacedValues() override;

private:
    // No file yet (and nothing opened), where one could be made: every read finds nothing.
    bool holdsNothingYet() const;
    sqlite3* database() const;
    sqlite3* openDatabase() const;
    void closeDatabase() const;
    void write(sqlite3* db, const KeyValueChange& change);
    template <typename Work>
    void inTransaction(Work work);

    QString _filePath;
    mutable std::shared_ptr<sqlite::Database> _connection;
};

}  // namespace tarvo
