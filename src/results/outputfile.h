// One output file, of pairsift-cli or of the window's "Save Results...":
// opened before the work that fills it starts, so that a path that cannot be
// written fails at once, and written under a temporary name beside its target,
// renamed over the target only once it is complete, so that a failed or cut-off
// write never leaves a partial file under the target name.
#pragma once

#include "reading/filestamp.h"

#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace pairsift {

class OutputFile
{
public:
    // "-" is standard output. A target that exists and is not a regular file
    // (a device such as /dev/null, a FIFO) is written in place: it cannot be
    // replaced. On failure, `error` is the system's reason.
    [[nodiscard]] static std::unique_ptr<OutputFile> open(const QString &path, QString *error);
    ~OutputFile();
    Q_DISABLE_COPY_MOVE(OutputFile)

    [[nodiscard]] QIODevice &device() { return m_file; }
    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] bool isStandardOutput() const { return m_path == QLatin1String("-"); }
    // The file written under its temporary name, which a search of its folder
    // must pass over; none when the output is written in place.
    [[nodiscard]] std::optional<FileIdentity> temporaryFile() const;

    // Makes the written file the target: flushed to the disk and renamed. On
    // failure the target is left as it was and `error` is the system's reason.
    [[nodiscard]] bool commit(QString *error);

    // The temporary files still open, removed from a signal handler when the
    // program must end before it could finish them. Async-signal-safe.
    static void removeUnfinishedFromSignalHandler();

private:
    explicit OutputFile(QString path);
    void discard();

    QString m_path;
    QFile m_file;
    QByteArray m_target;    // what the temporary file is renamed to
    QByteArray m_temporary; // empty when writing in place
    int m_slot = -1;        // its place among the files a signal removes
};

} // namespace pairsift
