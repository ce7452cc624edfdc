# Reads a client setup text from standard input with an outside parser and
# prints what it found as JSON: "json" (the parsed object), "toml" (the
# parsed document), "shell" (the argument list), "link" (an install link's
# server object, decoded back).
import base64
import json
import shlex
import sys
import tomllib
import urllib.parse

mode = sys.argv[1]
text = sys.stdin.read()
if mode == "json":
    result = json.loads(text)
elif mode == "toml":
    result = tomllib.loads(text)
elif mode == "shell":
    result = shlex.split(text)
elif mode == "link":
    if text.startswith("cursor://anysphere.cursor-deeplink/mcp/install?"):
        query = urllib.parse.parse_qs(text.split("?", 1)[1], strict_parsing=True)
        config = json.loads(base64.b64decode(query["config"][0], validate=True).decode("utf-8"))
        result = {"name": query["name"][0], "config": config}
    elif text.startswith("vscode:mcp/install?"):
        result = {"config": json.loads(urllib.parse.unquote(text.split("?", 1)[1]))}
    else:
        sys.exit(2)
else:
    sys.exit(2)
print(json.dumps(result))
