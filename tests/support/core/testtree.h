// A temporary folder tree for a test: files, folders, links and FIFOs, with
// names given as raw bytes so names that are not valid UTF-8 can be made.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace pairsift::test {

// Removes a folder tree through its bytes, whatever its names and modes (Qt's
// own removal skips names that are not valid UTF-8 and stops at read-only
// folders).
void removeTree(const QByteArray &root);

// The entry names of a folder as bytes, in the order its listing gives them,
// "." and ".." left out (Qt's own listing skips names that are not valid
// UTF-8). The descriptor stays open; a folder that cannot be read has none.
QList<QByteArray> listFolderAt(int folderFd);
QList<QByteArray> listFolder(const QByteArray &folder);

class TestTree
{
public:
    TestTree();
    // Removes the whole tree through its bytes (Qt's own removal skips names
    // that are not valid UTF-8) after making every folder writable again.
    ~TestTree();
    Q_DISABLE_COPY_MOVE(TestTree)

    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }
    // The root, as bytes and as the program's lossless text.
    [[nodiscard]] QByteArray rootBytes() const;
    [[nodiscard]] QString root() const;
    // Full path of an entry below the root, as bytes and as text.
    [[nodiscard]] QByteArray bytes(const QByteArray &relative) const;
    [[nodiscard]] QString path(const QByteArray &relative) const;

    // Each makes the missing parent folders and returns the entry's full path
    // as text; a failure fails the calling test through QTest.
    QString addFolder(const QByteArray &relative);
    QString addFile(const QByteArray &relative, const QByteArray &content = {});
    QString addSymlink(const QByteArray &relative, const QByteArray &target);
    QString addFifo(const QByteArray &relative);

private:
    void makeParents(const QByteArray &relative);
    QTemporaryDir m_dir;
};

} // namespace pairsift::test
