#pragma once
// Tests: the two file-system faults a technician meets - a full disk and a
// folder that refuses new files - made on purpose, also when the tests run as
// root.

#include <QFile>
#include <QString>
#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

// A file size limit of Bytes for as long as it lives: a write beyond it fails
// half-way as on a full disk, also for root; the signal it raises is ignored
// so write() reports EFBIG instead.
class TSizeLimit {
public:
    explicit TSizeLimit(rlim_t Bytes) : FOldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit Small = FOld;
        Small.rlim_cur = Bytes;
        setrlimit(RLIMIT_FSIZE, &Small);
    }
    ~TSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TSizeLimit(const TSizeLimit&) = delete;
    TSizeLimit& operator=(const TSizeLimit&) = delete;

private:
    void (*FOldHandler)(int);
    rlimit FOld{};
};

// Takes away the right to make files in a folder for as long as it lives.
// Root is not bound by a folder's mode, so for root the folder's refusal
// comes from the file-system identity of "nobody" (setfsuid drops the
// override capabilities, for this thread's file-system checks only): the
// same refusal a technician's own account meets, as root or not.
class TNoNewFiles {
public:
    explicit TNoNewFiles(const QString& Folder) : FFolder(Folder) {
        QFile::setPermissions(Folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (geteuid() == 0)
            FOldFsuid = setfsuid(65534);
    }
    ~TNoNewFiles() {
        if (FOldFsuid >= 0)
            setfsuid(uid_t(FOldFsuid));
        QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    }
    TNoNewFiles(const TNoNewFiles&) = delete;
    TNoNewFiles& operator=(const TNoNewFiles&) = delete;

    // Whether a file really cannot be created there now.
    bool Holds() const {
        QFile Probe(FFolder + "/probe");
        if (Probe.open(QIODevice::WriteOnly)) {
            Probe.remove();
            return false;
        }
        return true;
    }

private:
    QString FFolder;
    int FOldFsuid = -1;
};
