// What the calendar tests share: the desktop's http handler replaced by a
// recorder of the addresses it is asked to open (the consent pages), the
// keyring's "vorma-oauth" entries read from outside the program, and what a
// calendar test needs before it can run.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { missingPrerequisite } from "./harness.mjs";
import { missingLibraryWriter, PYTHON } from "./library_tools.mjs";
import { skipOrFail } from "./prerequisites.mjs";

/** Why a calendar test cannot run here, or false. */
export function missingCalendarPrerequisite() {
  return missingPrerequisite() || missingKeyringSession();
}

/** Why the program's keyring (scripts/test's D-Bus session) cannot be reached here, or false. */
export function missingKeyringSession() {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS)
    return skipOrFail("needs the keyring of scripts/test's D-Bus session");
  return missingLibraryWriter();
}

/** Makes the recorder the default http(s) handler of `place`'s XDG folders. */
export function installConsentRecorder(place) {
  const recorded = path.join(place.home, "opened-addresses.txt");
  const script = path.join(place.home, "record-address");
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${recorded}'\n`, { mode: 0o700 });
  const applications = path.join(place.dirs.XDG_DATA_HOME, "applications");
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(
    path.join(applications, "vorma-e2e-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Address recorder",
      `Exec=${script} %u`,
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;",
      "NoDisplay=true",
      "",
    ].join("\n"),
  );
  fs.writeFileSync(
    path.join(place.dirs.XDG_CONFIG_HOME, "mimeapps.list"),
    [
      "[Default Applications]",
      "x-scheme-handler/http=vorma-e2e-browser.desktop",
      "x-scheme-handler/https=vorma-e2e-browser.desktop",
      "",
    ].join("\n"),
  );
  return {
    opened: () =>
      fs.existsSync(recorded) ? fs.readFileSync(recorded, "utf8").split("\n").filter(Boolean) : [],
  };
}

const SECRET_SCRIPT = `
import json, sys
try:
    import gi
    gi.require_version("Secret", "1")
    from gi.repository import Secret
except (ImportError, ValueError) as error:
    print(json.dumps({"unavailable": str(error)}))
    sys.exit(0)
schema = Secret.Schema.new("app.vorma.desktop.Credential", Secret.SchemaFlags.NONE, {
    "service": Secret.SchemaAttributeType.STRING,
    "account": Secret.SchemaAttributeType.STRING,
})
op, service = sys.argv[1], sys.argv[2]
if op == "get":
    names = {"service": service, "account": sys.argv[3]}
    print(json.dumps({"secret": Secret.password_lookup_sync(schema, names, None)}))
elif op == "clear":
    names = {"service": service, "account": sys.argv[3]}
    Secret.password_clear_sync(schema, names, None)
    print(json.dumps({}))
elif op == "accounts":
    items = Secret.password_search_sync(schema, {"service": service}, Secret.SearchFlags.ALL, None)
    print(json.dumps({"accounts": sorted(i.get_attributes()["account"] for i in items)}))
`;

const runSecretScript = (service, op, ...args) =>
  JSON.parse(execFileSync(PYTHON, ["-c", SECRET_SCRIPT, op, service, ...args], { encoding: "utf8" }));

const unreadable = (answer) =>
  `libsecret's GObject introspection is unavailable (${answer.unavailable}); ` +
  "scripts/setup installs python3-gi and gir1.2-secret-1";

/**
 * One operation on the keyring's entries of `service`, through libsecret's
 * introspection. Throws when the reader is missing: a test must not take an
 * unread keyring for an empty one.
 */
export function serviceSecrets(service, op, ...args) {
  const answer = runSecretScript(service, op, ...args);
  if (answer.unavailable) throw new Error(unreadable(answer));
  return answer;
}

/** The same on the calendar accounts' "vorma-oauth" entries. */
export function secretStore(op, ...args) {
  return serviceSecrets("vorma-oauth", op, ...args);
}

/** Why the keyring cannot be read from here, or false: for clean-up, which must not fail a second time. */
export function missingSecretReader() {
  const answer = runSecretScript("vorma-oauth", "accounts");
  return answer.unavailable ? unreadable(answer) : false;
}
