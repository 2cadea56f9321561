// The fingerprint cache's hold on SQLite: one connection, its prepared
// statements, and the result codes the cache tells apart. Only the cache's own
// sources include this: nothing else in the program sees SQLite.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sqlite3.h>

#include <atomic>

namespace pairsift {

// True for the result codes of a file that is damaged or is no database at
// all: such a file is set aside rather than used again.
[[nodiscard]] bool IsDamageCode(int code);

// True for the result codes of a file that cannot be opened or is refused to
// this user.
[[nodiscard]] bool IsUnreadableCode(int code);

// One connection, closed on every way out. Used by one thread at a time.
class SqliteDatabase
{
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    Q_DISABLE_COPY_MOVE(SqliteDatabase)

    // Opens the file for reading and writing, made when missing, with extended
    // result codes, and waiting up to `busyTimeoutMs` for a lock another
    // connection holds. An SQLite result code.
    [[nodiscard]] int open(const QByteArray &path, int busyTimeoutMs);
    [[nodiscard]] sqlite3 *handle() const { return m_handle; }
    // True when the file could be opened for reading only.
    [[nodiscard]] bool isReadOnly() const;
    // While a flag is set here, raising it makes the statement under way end
    // with SQLITE_INTERRUPT at SQLite's next progress check, and a wait for
    // another connection's lock end at once (SQLITE_BUSY). nullptr: statements
    // run to their end, and a lock is waited for up to the busy timeout.
    void setInterruptFlag(const std::atomic<bool> *flag);

    // Runs statements that return no rows; an SQLite result code. Its result
    // may be ignored only where nothing is left to do on failure (a ROLLBACK).
    int exec(const char *sql);

    // The system's error number (errno) behind the connection's last failure.
    [[nodiscard]] int systemError() const { return sqlite3_system_errno(m_handle); }
    // The result code of the connection's last call that failed.
    [[nodiscard]] int lastErrorCode() const { return sqlite3_errcode(m_handle); }
    // The connection's own message when `code` is its last error (it names
    // what failed), else SQLite's text for the code.
    [[nodiscard]] QString errorText(int code) const;
    // SQLite's text for a result code.
    [[nodiscard]] static QString codeText(int code);

private:
    static int interruptRequested(void *self);
    static int waitForLock(void *self, int attempt);

    sqlite3 *m_handle = nullptr;
    int m_busyTimeoutMs = 0;
    const std::atomic<bool> *m_interrupt = nullptr;
};

// A prepared statement, finalised on every way out.
class SqliteStatement
{
public:
    SqliteStatement(const SqliteDatabase &db, const char *sql);
    ~SqliteStatement();
    Q_DISABLE_COPY_MOVE(SqliteStatement)

    [[nodiscard]] bool isValid() const { return m_prepareCode == SQLITE_OK; }
    // SQLITE_OK, or why the statement could not be prepared.
    [[nodiscard]] int prepareCode() const { return m_prepareCode; }
    [[nodiscard]] sqlite3_stmt *get() const { return m_stmt; }

    void bind(int index, qint64 value);
    // The bytes must outlive the next step.
    void bind(int index, const QByteArray &bytes);

    // One step: SQLITE_ROW while rows come, SQLITE_DONE at the end, or an error.
    [[nodiscard]] int step() { return sqlite3_step(m_stmt); }
    // Ready to run again, with the values bound so far.
    void reset() { sqlite3_reset(m_stmt); }
    // Runs a statement that returns no rows and makes it ready to run again:
    // SQLITE_DONE or an error.
    [[nodiscard]] int run();

    // The current row's columns.
    [[nodiscard]] qint64 int64At(int column) const { return sqlite3_column_int64(m_stmt, column); }
    [[nodiscard]] int intAt(int column) const { return sqlite3_column_int(m_stmt, column); }
    [[nodiscard]] double doubleAt(int column) const
    {
        return sqlite3_column_double(m_stmt, column);
    }
    // Valid until the next step or reset.
    [[nodiscard]] QByteArrayView blobAt(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_prepareCode = SQLITE_OK;
};

} // namespace pairsift
