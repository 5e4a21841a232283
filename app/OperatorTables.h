// The operator tables of the resources: "plmn" (numeric operator code to its name) and "aplmn"
// (operator code or long name to its dial-up profile: "servname", "number", "username",
// "password", "apn"). Each is read once, at its first use; a table that is missing or holds no
// dictionary answers nothing.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include "CString.h"

class Bundle;

class OperatorTables {
public:
    explicit OperatorTables(const Bundle& bundle) : m_bundle(bundle) {}

    // The dial-up profile stored under the operator's text; nullopt when there is none.
    std::optional<QVariantMap> FindOperInfor(const CString& oper);
    // A code of 5 or 6 decimal digits gives its name from "plmn" (nullopt when the table has
    // none); any other text is answered unchanged.
    std::optional<QString> FindOperName(const CString& oper);

private:
    const QVariantMap& Table(const char* name, std::optional<QVariantMap>& cache);

    const Bundle& m_bundle;
    std::optional<QVariantMap> m_plmn;
    std::optional<QVariantMap> m_aplmn;
};
