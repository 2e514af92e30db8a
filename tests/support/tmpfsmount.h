#pragma once

#include <QString>

namespace zendel::testsupport {

// A tmpfs mounted on a folder for as long as the object lives, with mount's
// options ("size=48k", "ro,size=16k"): a file system that fills or refuses
// writes at once. Mounting needs root; mounted() tells whether it worked.
class TmpfsMount
{
public:
    TmpfsMount(const QString& folder, const QString& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted;
};

} // namespace zendel::testsupport
