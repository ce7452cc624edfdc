#pragma once
// Reads logged XML-RPC requests with python3's own XML-RPC reader (a reader
// not ours): one JSON object per request, {"method", "params"}, with Base64
// values as {"base64": text without line breaks}.

#include "testing/fake_xmlrpc.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace xmlrpc_python {

inline const char *kLoadsScript = R"PY(
import base64, json, sys, xmlrpc.client
def conv(v):
    if isinstance(v, (bytes, bytearray)):
        return {"base64": base64.b64encode(v).decode()}
    if isinstance(v, dict):
        return {k: conv(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [conv(x) for x in v]
    if isinstance(v, (bool, int, float, str)):
        return v
    return str(v)
out = []
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        params, method = xmlrpc.client.loads(f.read(), use_builtin_types=True)
    out.append({"method": method, "params": conv(params)})
print(json.dumps(out))
)PY";

// The requests as python reads them; an empty array (and a failure) when
// python3 cannot read one.
inline nlohmann::json python_loads(const std::vector<FakeXmlRpc::Request> &requests)
{
    QTemporaryDir dir;
    QStringList args{"-c", kLoadsScript};
    for (size_t i = 0; i < requests.size(); ++i) {
        const QString path = dir.filePath(QString::number(i) + ".xml");
        std::ofstream(path.toStdString(), std::ios::binary) << requests[i].body;
        args.append(path);
    }
    QProcess python;
    python.start("python3", args);
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 could not read the requests: " << python.readAllStandardError().toStdString();
        return nlohmann::json::array();
    }
    return nlohmann::json::parse(python.readAllStandardOutput().toStdString());
}

} // namespace xmlrpc_python
