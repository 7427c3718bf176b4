// Calendar accounts end to end: vorma in the loopback shell with a home of
// its own, a fake Google and Microsoft on the loopback
// (calendar_provider_server.mjs), the desktop's http handler replaced by a
// recorder in the home's XDG folders, chromium following the consent
// address to the program's /callback, and the token bundles read back from
// the keyring of scripts/test's D-Bus session.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  attemptIn,
  launchBrowser,
  openPage,
  pageListens,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import {
  CLIENT_IDS,
  GOOGLE_SCOPES,
  MICROSOFT_SCOPES,
  startCalendarProviderServer,
} from "./calendar_provider_server.mjs";
import {
  installConsentRecorder,
  missingCalendarPrerequisite,
  missingSecretReader,
  secretStore,
} from "./calendar_tools.mjs";
import { readLibrary } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const PKCE_VALUE = /^[A-Za-z0-9_-]{43}$/;

const USER_TEXT = {
  unexpected: "Something went wrong while syncing your calendar. Please try again.",
  tokenRefreshFailure: "Your calendar connection expired. Reconnect the account to keep syncing.",
  connectionRevoked: "Access to this calendar account was revoked. Reconnect to resume syncing.",
  scopeMismatch:
    "vorma needs read access to your calendar but didn't get it. " +
    "Reconnect and grant the requested permissions.",
  adminApprovalRequired:
    "vorma couldn't get access to this calendar. " +
    "If it's a work or school account, your IT admin may need to approve vorma first.",
  mailboxUnavailable: "This Microsoft account has no Outlook calendar vorma can read.",
  fetchFailed:
    "Couldn't read events from your calendar. vorma will try again shortly. " +
    "If this keeps happening, reconnect the account.",
};
const pascalCase = (kind) => kind[0].toUpperCase() + kind.slice(1);

// The callback pages, line by line as the program serves them.
function callbackPage(title, heading, paragraph) {
  return [
    "<!doctype html>",
    '<html lang="en">',
    "<head>",
    '<meta charset="utf-8">',
    `<title>${title} · vorma</title>`,
    "<style>",
    "  body { font-family: -apple-system, BlinkMacSystemFont, system-ui, sans-serif;",
    "         background: #fafafa; color: #111; display: grid; place-items: center;",
    "         min-height: 100vh; margin: 0; }",
    "  .card { background: #fff; border: 1px solid #eee; border-radius: 12px;",
    "          padding: 32px 40px; max-width: 420px; box-shadow: 0 1px 3px rgba(0,0,0,.04); " +
      "text-align: center; }",
    "  h1 { margin: 0 0 8px; font-size: 18px; }",
    "  p { margin: 0; color: #666; font-size: 14px; }",
    "</style>",
    "</head>",
    "<body>",
    '  <div class="card">',
    `    <h1>${heading}</h1>`,
    `    <p>${paragraph}</p>`,
    "  </div>",
    "</body>",
    "</html>",
    "",
  ].join("\n");
}
const CONNECTED_PAGE = callbackPage(
  "Connected",
  "Connected.",
  "You can close this tab and return to vorma.",
);
// The sentences here hold no character that needs escaping but the apostrophe.
const errorPage = (message = "Return to vorma to see what went wrong.") =>
  callbackPage("Couldn't connect", "Couldn't connect.", message.replaceAll("'", "&#39;"));


// ---------------------------------------------------------------------------
// The desktop's http handler: a recorder of the addresses it is asked to open.


// ---------------------------------------------------------------------------
// The keyring and the library, read from outside the program.



const storedBundle = (account) => secretStore("get", account).secret;
const storedAccounts = () => secretStore("accounts").accounts;
const bundleAccount = (kind, id) => `vorma-oauth-${kind}-${id}`;

const connectionRows = (place) =>
  readLibrary(
    place,
    "SELECT id, providerKind, accountId, accountLabel, status FROM calendar_connection " +
      "ORDER BY createdAt",
  );
const calendarRows = (place, id) =>
  readLibrary(
    place,
    "SELECT calendarId, calendarLabel, selected, isPrimary FROM calendar_source_state " +
      "WHERE connectionId = ? ORDER BY rowid",
    [id],
  );

/** `expires_at` as the bundle writes it: the shortest round-trip digits, ".0" when whole. */
function writtenSeconds(seconds) {
  return Number.isInteger(seconds) ? `${seconds}.0` : String(seconds);
}

// ---------------------------------------------------------------------------
// The accounts the fake providers sign in, and the calendars they keep.

const googleEntry = (id, fields) => ({ kind: "calendar#calendarListEntry", id, ...fields });
const GOOGLE_ADA = {
  sub: "110248495921238986420",
  email: "ada.lovelace@example.com",
  calendars: [
    googleEntry("ada.lovelace@example.com", {
      summary: "ada.lovelace@example.com",
      primary: true,
      selected: true,
      accessRole: "owner",
    }),
    googleEntry("team#holidays@group.v.calendar.google.com", {
      summary: "Team holidays",
      summaryOverride: "Holidays",
      accessRole: "reader",
      selected: true,
    }),
    googleEntry("busy@group.calendar.google.com", { summary: "Busy", accessRole: "freeBusyReader" }),
    googleEntry("c_8f2a@group.calendar.google.com", { accessRole: "writer" }),
  ],
};
// What the connect seeds: the free/busy calendar left out, labels chosen,
// the primary calendar alone selected.
const GOOGLE_ADA_SOURCES = [
  ["ada.lovelace@example.com", "ada.lovelace@example.com", 1, 1],
  ["team#holidays@group.v.calendar.google.com", "Holidays", 0, 0],
  ["c_8f2a@group.calendar.google.com", "c_8f2a@group.calendar.google.com", 0, 0],
];

// No e-mail claim: the label is the sign-in name.
const graphCalendar = (id, name, isDefaultCalendar, owner) => ({
  id,
  ...(name === undefined ? {} : { name }),
  isDefaultCalendar,
  canEdit: isDefaultCalendar,
  owner,
});
const MICROSOFT_GRACE = {
  sub: "AAAAAAAAAAAAAAAAAAAAAIkzqFVrSaSaFHy782bbtaQ",
  preferred_username: "grace@contoso.onmicrosoft.com",
  calendars: [
    graphCalendar("AAMkAD-calendar", "Calendar", true, {
      name: "Grace",
      address: "Grace@Contoso.com ",
    }),
    graphCalendar("AAMkAD-shared", "Boss's calendar", false, {
      name: "Boss",
      address: "boss@contoso.com",
    }),
    graphCalendar("AAMkAD-birthdays", "Birthdays", false, {
      name: "Grace",
      address: "grace@contoso.com",
    }),
    graphCalendar("AAMkAD-unnamed", undefined, false, { address: "GRACE@contoso.com" }),
  ],
};
// What the connect seeds: the calendars of the default calendar's owner only.
const MICROSOFT_GRACE_SOURCES = [
  ["AAMkAD-calendar", "Calendar", 1, 1],
  ["AAMkAD-birthdays", "Birthdays", 0, 0],
  ["AAMkAD-unnamed", "AAMkAD-unnamed", 0, 0],
];
const sourceRows = (sources) =>
  sources.map(([calendarId, calendarLabel, selected, isPrimary]) => ({
    calendarId,
    calendarLabel,
    selected,
    isPrimary,
  }));

/** An account of `kind` with one primary calendar. */
function oneCalendar(kind, sub) {
  const address = `${sub}@example.com`;
  const calendars =
    kind === "google"
      ? [googleEntry(address, { summary: "Mine", primary: true, accessRole: "owner" })]
      : [graphCalendar(`${sub}-calendar`, "Calendar", true, { address })];
  return { sub, email: address, calendars };
}

const grantType = (request) => new Map(request.form).get("grant_type");

// ---------------------------------------------------------------------------

describe("calendar accounts signed in through the browser", { skip: missingCalendarPrerequisite(), timeout: 240_000 }, () => {
  let providers;
  let browser;
  let program;
  let page;
  let recorder;
  const place = temporaryHome("vorma-e2e-calendar-");
  const connected = new Map(); // kind -> connection id

  before(async () => {
    providers = await startCalendarProviderServer();
    recorder = installConsentRecorder(place);
    browser = await launchBrowser();
    program = await startProgram({ place, env: providers.env, name: "calendar-oauth" });
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await page.evaluate(async () => {
      window.__heard = [];
      await window.__vorma.listen("calendar:status", (payload) => window.__heard.push(payload));
    });
    await pageListens(page, "calendar:status");
  });

  after(async () => {
    await page?.close().catch(() => {});
    await program?.stop().catch(() => {});
    await browser?.close();
    await providers?.close();
    if (!missingSecretReader())
      for (const [kind, id] of connected) secretStore("clear", bundleAccount(kind, id));
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  const heardStatuses = () => page.evaluate(() => window.__heard.slice());
  const rollbackLines = () =>
    program.output().split("\n").filter((line) => line.includes("rolling back connect"));

  /**
   * Starts a sign-in: `calendar_connect_oauth` for `kind` from the page.
   * Answers the command's pending answer and the recorded consent address.
   */
  async function startSignIn(kind) {
    const before = recorder.opened().length;
    const answer = attemptIn(page, "calendar_connect_oauth", { kind });
    const consent = await Promise.race([
      waitFor(`the consent address of ${kind}`, () => recorder.opened()[before], 20_000),
      answer.then((early) => {
        const shown = JSON.stringify(early);
        throw new Error(`calendar_connect_oauth answered before opening the browser: ${shown}`);
      }),
    ]);
    return { answer, consent: new URL(consent) };
  }

  /** Opens the consent address in a tab of its own; answers the callback's response. */
  async function visitConsent(consent) {
    const tab = await browser.newPage();
    try {
      const response = await tab.goto(consent.toString());
      // A consent page that never redirects leaves the sign-in waiting for minutes.
      if (new URL(response.url()).pathname !== "/callback")
        throw new Error(`the consent page answered ${response.status()} at ${response.url()}`);
      return {
        url: new URL(response.url()),
        status: response.status(),
        contentType: response.headers()["content-type"],
        body: (await response.body()).toString("utf8"),
      };
    } finally {
      await tab.close();
    }
  }

  /**
   * One sign-in: started, then its consent address visited. Answers the
   * command's answer, the consent address and the callback's response.
   */
  async function signIn(kind) {
    const { answer, consent } = await startSignIn(kind);
    const callback = await visitConsent(consent);
    return { answer: await answer, consent, callback };
  }

  /** Resolves once a calendar:status heard after the first `from` has `kind` as its last error. */
  function lastErrorHeard(from, kind) {
    return waitFor(`calendar:status with ${kind}`, async () =>
      (await heardStatuses())
        .slice(from)
        .find((s) => s.lastError?.kind === kind && s.lastError.message === USER_TEXT[kind]),
    );
  }

  /** Resolves once nothing listens on the sign-in's redirect port any more. */
  function redirectServerGone(consent) {
    const redirect = new URL(consent.searchParams.get("redirect_uri"));
    return waitFor("the redirect server to stop", () =>
      fetch(redirect, { signal: AbortSignal.timeout(2000) }).then(
        () => false,
        () => true,
      ),
    );
  }

  function checkConsentAddress(kind, consent) {
    assert.equal(`${consent.origin}${consent.pathname}`, providers.authorizeUrl[kind]);
    const extra =
      kind === "google" ? ["access_type", "prompt", "include_granted_scopes"] : ["prompt"];
    assert.deepEqual(
      [...consent.searchParams.keys()],
      [
        "client_id",
        "redirect_uri",
        "response_type",
        "scope",
        "code_challenge",
        "code_challenge_method",
        "state",
        ...extra,
      ],
    );
    const q = Object.fromEntries(consent.searchParams);
    assert.equal(q.client_id, CLIENT_IDS[kind]);
    assert.match(q.redirect_uri, /^http:\/\/127\.0\.0\.1:\d+\/callback$/);
    assert.equal(q.response_type, "code");
    assert.equal(q.scope, (kind === "google" ? GOOGLE_SCOPES : MICROSOFT_SCOPES).join(" "));
    assert.match(q.code_challenge, PKCE_VALUE);
    assert.equal(q.code_challenge_method, "S256");
    assert.match(q.state, PKCE_VALUE);
    if (kind === "google")
      assert.deepEqual(
        [q.access_type, q.prompt, q.include_granted_scopes],
        ["offline", "consent", "true"],
      );
    else assert.equal(q.prompt, "select_account");
    // Form encoding: spaces as "+", ":" and "/" escaped.
    assert.match(consent.search, /&redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A\d+%2Fcallback&/);
    if (kind === "microsoft")
      assert.match(consent.search, /&scope=Calendars\.Read\+offline_access\+openid\+email\+profile&/);
  }

  /** The code exchange: its fields in order, the consent's redirect address, a PKCE verifier. */
  function checkCodeExchange(kind, consent) {
    const exchange = providers
      .requestsTo(kind, "/token")
      .filter((r) => grantType(r) === "authorization_code")
      .at(-1);
    const secret = kind === "google" ? ["client_secret"] : [];
    assert.deepEqual(
      exchange.form.map(([key]) => key),
      ["grant_type", "code", "redirect_uri", "client_id", "code_verifier", ...secret],
    );
    const form = new Map(exchange.form);
    assert.equal(form.get("redirect_uri"), consent.searchParams.get("redirect_uri"));
    assert.match(form.get("code_verifier"), PKCE_VALUE);
    // The server answers 200 only for the verifier of the challenge it saw.
    assert.equal(exchange.status, 200);
  }

  function checkGoogleRequests() {
    // Two pages of the calendar list, the second asked with the first's token.
    // (The poll loop's first cycle, started by the connect, may read the list
    // again afterwards.)
    const lists = providers.requestsTo("google", "/users/me/calendarList").slice(0, 2);
    assert.deepEqual(
      lists.map((r) => new URLSearchParams(r.rawQuery).get("pageToken")),
      [null, "2"],
    );
    assert.equal(
      lists[0].rawQuery,
      "maxResults=100&showHidden=false&showDeleted=false&fields=nextPageToken%2Citems%28id%2C" +
        "summary%2CsummaryOverride%2Cprimary%2Cselected%2CaccessRole%29",
    );
    // The expired first token was refreshed once; the form carries the secret, not the scopes.
    const refreshes = providers.requestsTo("google", "/token").filter((r) => grantType(r) === "refresh_token");
    assert.equal(refreshes.length, 1);
    assert.deepEqual(
      refreshes[0].form.map(([key]) => key),
      ["grant_type", "refresh_token", "client_id", "client_secret"],
    );
  }

  function checkGraphRequests() {
    // The throttled first page again, then the link the service gave; no
    // owner lookup, since the default calendar names its owner.
    const pages = providers.requestsTo("microsoft", "/me/calendars").slice(0, 3);
    assert.deepEqual(
      pages.map((r) => r.status),
      [429, 200, 200],
    );
    assert.equal(pages[0].rawQuery, "%24top=100&%24select=id%2Cname%2CisDefaultCalendar%2Cowner");
    assert.match(pages[2].rawQuery, /%24skiptoken=2$/);
    assert.equal(pages[1].headers.prefer, 'outlook.timezone="UTC", outlook.body-content-type="text"');
    // (The first sync's event reads, which follow the listing, may look the owner up.)
    const listingEnd = providers.requests.indexOf(pages[2]);
    const lookups = providers.requests
      .slice(0, listingEnd)
      .filter((r) => r.kind === "microsoft" && r.path.endsWith("/me/calendar"));
    assert.equal(lookups.length, 0);
  }

  /** The entry holds the bundle text exactly: the last grant's tokens, the first refresh token kept. */
  function checkStoredBundle(kind, id, sub, granted, startedAt, endedAt) {
    const text = storedBundle(bundleAccount(kind, id));
    assert.ok(text, `no entry ${bundleAccount(kind, id)}`);
    const first = granted.find((g) => !g.refresh);
    const last = granted.at(-1);
    // Google's connect refreshed the expired first grant; Microsoft's did not.
    assert.equal(last.refresh, kind === "google");
    const expires = /"expires_at":(-?[0-9]+\.[0-9]+)[,}]/.exec(text)?.[1];
    assert.ok(expires, text);
    const seconds = Number(expires);
    assert.equal(expires, writtenSeconds(seconds));
    const lifetime = last.expires_in - 60;
    assert.ok(seconds >= startedAt + lifetime - 1 && seconds <= endedAt + lifetime + 1, expires);
    assert.equal(
      text,
      `{"access":${JSON.stringify(last.access_token)},` +
        `"refresh":${JSON.stringify(first.refresh_token)},"expires_at":${expires},` +
        `"scope":${JSON.stringify(last.scope)},"account_id":${JSON.stringify(sub)}}`,
    );
  }

  test("connecting a Google and a Microsoft account stores their tokens and calendars", async (t) => {
    providers.signInAs("google", GOOGLE_ADA);
    providers.signInAs("microsoft", MICROSOFT_GRACE);
    providers.setPageSizes("google", { calendars: 2 });
    providers.setPageSizes("microsoft", { calendars: 2 });
    // Google's first access token has run out by the time the calendars are
    // listed: the listing refreshes it. Graph throttles the first page once.
    providers.setGrant("google", { expiresIn: 0 });
    providers.setGrant("microsoft", { expiresIn: 3599 });
    providers.failReads("graph", "/me/calendars", { status: 429, retryAfter: "0" });
    const accounts = {
      google: { sub: GOOGLE_ADA.sub, label: GOOGLE_ADA.email, sources: GOOGLE_ADA_SOURCES },
      microsoft: {
        sub: MICROSOFT_GRACE.sub,
        label: MICROSOFT_GRACE.preferred_username,
        sources: MICROSOFT_GRACE_SOURCES,
      },
    };

    for (const kind of ["google", "microsoft"]) {
      const { sub, label, sources } = accounts[kind];
      const grantsBefore = providers.grants.length;
      const statusesBefore = (await heardStatuses()).length;
      const startedAt = Date.now() / 1000;
      const { answer, consent, callback } = await signIn(kind);
      const endedAt = Date.now() / 1000;
      assert.equal(answer.ok, true, `${kind}: ${answer.error}`);
      const id = answer.value;
      assert.match(id, UUID_V4);
      connected.set(kind, id);

      checkConsentAddress(kind, consent);
      assert.equal(callback.url.pathname, "/callback");
      assert.equal(callback.status, 200);
      assert.equal(callback.contentType, "text/html; charset=utf-8");
      assert.equal(Buffer.byteLength(callback.body), 728);
      assert.equal(callback.body, CONNECTED_PAGE);
      checkCodeExchange(kind, consent);
      if (kind === "google") checkGoogleRequests();
      else checkGraphRequests();

      const row = connectionRows(place).find((r) => r.id === id);
      assert.deepEqual(row, {
        id,
        providerKind: kind,
        accountId: sub,
        accountLabel: label,
        status: "connected",
      });
      assert.deepEqual(calendarRows(place, id), sourceRows(sources));

      const statuses = await waitFor("calendar:status after the connect", async () => {
        const heard = (await heardStatuses()).slice(statusesBefore);
        return heard.length > 0 && heard;
      });
      assert.equal(statuses.at(-1).lastError, null);

      await t.test(`the keyring holds the ${kind} bundle`, () =>
        checkStoredBundle(kind, id, sub, providers.grants.slice(grantsBefore), startedAt, endedAt),
      );
    }
    assert.match(program.output(), /Calendar polling started/);
  });

  // Each fails before a connection is made; the browser sees the generic page.
  const refusedSignIns = [
    { name: "a Google refusal", kind: "google", consent: "deny", errorKind: "connectionRevoked" },
    {
      name: "a Microsoft refusal",
      kind: "microsoft",
      consent: "deny",
      errorKind: "adminApprovalRequired",
    },
    {
      name: "a Microsoft exchange needing admin consent",
      kind: "microsoft",
      token: "aadsts65001",
      errorKind: "adminApprovalRequired",
    },
    {
      name: "a Google exchange answered with an HTML 502",
      kind: "google",
      token: "html502",
      errorKind: "unexpected",
    },
  ];
  for (const c of refusedSignIns) {
    test(`${c.name} records ${c.errorKind} and connects nothing`, async () => {
      providers.signInAs(c.kind, oneCalendar(c.kind, `refused-${c.kind}-${c.consent ?? c.token}`));
      providers.setGrant(c.kind, { expiresIn: 3599 });
      providers.setConsent(c.kind, c.consent ?? "grant");
      if (c.token) providers.failTokenRequests(c.kind, c.token, { grantType: "authorization_code" });
      const rowsBefore = connectionRows(place);
      const accountsBefore = storedAccounts();
      const statusesBefore = (await heardStatuses()).length;
      try {
        const { answer, consent, callback } = await signIn(c.kind);
        assert.deepEqual(answer, { ok: false, error: USER_TEXT[c.errorKind] });
        assert.equal(callback.status, 200);
        assert.equal(callback.body, errorPage());
        await lastErrorHeard(statusesBefore, c.errorKind);
        await redirectServerGone(consent);
      } finally {
        providers.setConsent(c.kind, "grant");
      }
      assert.deepEqual(connectionRows(place), rowsBefore);
      assert.deepEqual(storedAccounts(), accountsBefore);
    });
  }

  // Any local page or program can reach the redirect port: a callback without
  // the sign-in's own state is refused and the sign-in waits on for the real
  // redirect (here a refusal, so that nothing is connected).
  const strayCallbacks = [
    { name: "a Google callback with another state", kind: "google", consent: "wrongState", errorKind: "connectionRevoked" },
    { name: "a Microsoft callback without a state", kind: "microsoft", consent: "noState", errorKind: "adminApprovalRequired" },
  ];
  for (const c of strayCallbacks) {
    test(`${c.name} is refused and the sign-in goes on`, async () => {
      providers.signInAs(c.kind, oneCalendar(c.kind, `stray-${c.kind}-${c.consent}`));
      providers.setGrant(c.kind, { expiresIn: 3599 });
      const rowsBefore = connectionRows(place);
      const accountsBefore = storedAccounts();
      const statusesBefore = (await heardStatuses()).length;
      providers.setConsent(c.kind, c.consent);
      try {
        const { answer, consent } = await startSignIn(c.kind);
        const stray = await visitConsent(consent);
        assert.equal(stray.status, 400);
        assert.equal(stray.body, "Unknown sign-in state");
        const redirect = new URL(consent.searchParams.get("redirect_uri"));
        for (const query of ["?error=access_denied", "?state=guess&code=x"]) {
          const forged = await fetch(new URL(query, redirect));
          assert.equal(forged.status, 400, query);
        }

        // The sign-in still waits: the provider's own redirect settles it.
        providers.setConsent(c.kind, "deny");
        const real = await visitConsent(consent);
        assert.equal(real.status, 200);
        assert.equal(real.body, errorPage());
        assert.deepEqual(await answer, { ok: false, error: USER_TEXT[c.errorKind] });
        await lastErrorHeard(statusesBefore, c.errorKind);
        await redirectServerGone(consent);
      } finally {
        providers.setConsent(c.kind, "grant");
      }
      assert.deepEqual(connectionRows(place), rowsBefore);
      assert.deepEqual(storedAccounts(), accountsBefore);
    });
  }

  // Each fails after the sign-in: the new connection is rolled back whole and
  // the browser shows the sentence the command answers.
  const rolledBack = [
    {
      name: "a Google account without calendars",
      kind: "google",
      setUp: (sub) => providers.signInAs("google", { ...oneCalendar("google", sub), calendars: [] }),
      errorKind: "unexpected",
      detail: "provider returned no calendars for this account",
    },
    {
      name: "a Microsoft account whose calendar list is refused",
      kind: "microsoft",
      setUp: (sub) => {
        providers.signInAs("microsoft", oneCalendar("microsoft", sub));
        providers.failReads("graph", "/me/calendars", { status: 401 });
      },
      errorKind: "mailboxUnavailable",
    },
    {
      name: "a Microsoft account whose calendar pages link away from Graph",
      kind: "microsoft",
      setUp: (sub) => {
        const calendars = ["a", "b", "c"].map((n) =>
          graphCalendar(`${sub}-${n}`, n, n === "a", { address: `${sub}@example.com` }),
        );
        providers.signInAs("microsoft", { sub, email: `${sub}@example.com`, calendars });
        providers.setPageSizes("microsoft", { calendars: 2 });
        providers.setNextLinkOrigin(providers.origin.replace("127.0.0.1", "localhost"));
      },
      tearDown: () => providers.setNextLinkOrigin(null),
      errorKind: "fetchFailed",
      detail: "nextLink points away from 127.0.0.1",
    },
    {
      name: "a Google account whose refresh token is refused",
      kind: "google",
      setUp: (sub) => {
        providers.signInAs("google", oneCalendar("google", sub));
        providers.setGrant("google", { expiresIn: 0 });
        providers.failTokenRequests("google", "invalid_grant", { grantType: "refresh_token" });
      },
      errorKind: "tokenRefreshFailure",
    },
    {
      name: "a Microsoft account whose refresh lacks the scope",
      kind: "microsoft",
      setUp: (sub) => {
        providers.signInAs("microsoft", oneCalendar("microsoft", sub));
        providers.setGrant("microsoft", { expiresIn: 0 });
        providers.failTokenRequests("microsoft", "invalid_scope", { grantType: "refresh_token" });
      },
      errorKind: "scopeMismatch",
    },
  ];
  for (const c of rolledBack) {
    test(`${c.name} is rolled back with ${c.errorKind}`, async () => {
      c.setUp(`rolled-back-${c.kind}-${c.errorKind}`);
      const rowsBefore = connectionRows(place);
      const accountsBefore = storedAccounts();
      const statusesBefore = (await heardStatuses()).length;
      const rollbacksBefore = rollbackLines().length;
      let signedIn;
      try {
        signedIn = await signIn(c.kind);
      } finally {
        providers.setGrant(c.kind, { expiresIn: 3599 });
        c.tearDown?.();
      }
      const { answer, callback } = signedIn;
      assert.deepEqual(answer, { ok: false, error: USER_TEXT[c.errorKind] });
      assert.equal(callback.status, 200);
      assert.equal(callback.body, errorPage(USER_TEXT[c.errorKind]));
      await lastErrorHeard(statusesBefore, c.errorKind);

      // "Calendar [{id}]: rolling back connect ({Kind}): {message}"
      const line = await waitFor("the rollback's log line", () => rollbackLines()[rollbacksBefore]);
      const [, id, kindName, message] =
        /Calendar \[([0-9a-f-]{36})\]: rolling back connect \((\w+)\): (.*)$/.exec(line) ?? [];
      assert.ok(id, line);
      assert.equal(kindName, pascalCase(c.errorKind));
      if (c.detail) assert.equal(message, c.detail);
      assert.deepEqual(connectionRows(place), rowsBefore);
      assert.deepEqual(calendarRows(place, id), []);
      assert.equal(storedBundle(bundleAccount(c.kind, id)), null);
      assert.deepEqual(storedAccounts(), accountsBefore);
    });
  }

  test("the next start loads the connections and starts polling", async () => {
    assert.equal(connected.size, 2, "needs the two connections of the first test");
    await page.close();
    page = null;
    assert.equal(await program.stop(), 0);
    program = await startProgram({ place, env: providers.env, name: "calendar-oauth-restart" });
    await waitFor("Calendar polling started", () =>
      program.output().includes("Calendar polling started"),
    );
    assert.doesNotMatch(program.output(), /Calendar: (skipping connection|failed to)/);
    assert.deepEqual(
      connectionRows(place).map((r) => [r.providerKind, r.id]),
      [...connected],
    );
  });
});
