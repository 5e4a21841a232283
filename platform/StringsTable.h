// The strings table: every text the windows show is a key ("IDS_STATUS_READY") looked up here.
// The file "InfoPlist.strings" holds lines of the form  "KEY" = "text";  with C-style comments,
// backslash escapes (\" \\ \n \t \r \uXXXX \UXXXXXXXX) and UTF-8 or UTF-16 text (a byte-order
// mark tells which). A key that is missing shows as the key itself, so nothing is ever blank.
//
// Texts may be formats: %@ takes any argument as text, %d %i %ld %lld %qd take integers, %u %lu
// %llu %qu unsigned ones, %s text, %% a percent sign; %1$@ and the like pick an argument by
// position, so a translation may reorder them.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

class StringsTable {
public:
    // Parses the file's bytes and adds the entries (a later entry of a key wins). On a syntax
    // error the entries before it are kept and the answer is false, the reason naming the line.
    bool loadData(const QByteArray& bytes, QString* error);
    bool loadFile(const QString& path, QString* error);

    // The text of key, or the key itself when the table lacks it.
    QString localizedString(const QString& key) const;
    // The text of key used as a format with the arguments.
    QString localizedStringWithFormat(const QString& key, const QVariantList& args) const;

    bool contains(const QString& key) const { return m_texts.contains(key); }
    QStringList keys() const { return m_texts.keys(); }
    int count() const { return static_cast<int>(m_texts.size()); }
    // For tests and the fallback table.
    void insert(const QString& key, const QString& text) { m_texts.insert(key, text); }

    // Formats as described above. An argument a directive lacks gives nothing; a directive we do
    // not know is copied as written.
    static QString format(const QString& format, const QVariantList& args);

private:
    QHash<QString, QString> m_texts;
};
