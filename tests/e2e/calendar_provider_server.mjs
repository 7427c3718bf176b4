// A fake Google and Microsoft on 127.0.0.1 for the calendar tests: their
// consent pages, token endpoints, Google Calendar v3 and Microsoft Graph v1.0
// reads, with paging and scripted failures.
//
//   const providers = await startCalendarProviderServer();
//   providers.signInAs("google", { sub: "g-1", email: "ada@example.com", calendars: [...] });
//   const program = await startProgram({ env: providers.env });
//   ... the consent address opened in a browser lands on the program's /callback
//   providers.failTokenRequests("microsoft", "aadsts65001");
//   providers.failReads("graph", "/me/calendars", { status: 429, retryAfter: "0" });
//   await providers.close();
//
// The consent endpoint answers with a 302 to the redirect address carrying a
// code and the state (or the scripted refusal). The token endpoint checks the
// client, the redirect address and the PKCE verifier against the challenge it
// saw; access tokens are checked on every read, and one granted with a
// lifetime of 0 counts as expired.
import crypto from "node:crypto";
import http from "node:http";

export const CLIENT_IDS = {
  google: "vorma-e2e.apps.googleusercontent.com",
  microsoft: "8a1f3c5e-2b4d-4e6f-9a0b-1c2d3e4f5a6b",
};
export const GOOGLE_CLIENT_SECRET = "GOCSPX-e2e-public-secret";

export const GOOGLE_SCOPES = [
  "https://www.googleapis.com/auth/calendar.calendarlist.readonly",
  "https://www.googleapis.com/auth/calendar.events.readonly",
  "openid",
  "email",
];
export const MICROSOFT_SCOPES = ["Calendars.Read", "offline_access", "openid", "email", "profile"];

// Where each kind's pieces live under the server's origin.
const PATHS = {
  googleAuthorize: "/google/o/oauth2/v2/auth",
  googleToken: "/google/token",
  googleRoot: "/google/calendar/v3",
  // The authority as the program takes it: the tenant "common" included.
  microsoftAuthority: "/microsoft/common",
  microsoftAuthorize: "/microsoft/common/oauth2/v2.0/authorize",
  microsoftToken: "/microsoft/common/oauth2/v2.0/token",
  graphRoot: "/graph/v1.0",
};

const JSON_TYPE = "application/json; charset=utf-8";

function json(status, value, headers = {}) {
  return { status, headers: { "content-type": JSON_TYPE, ...headers }, body: JSON.stringify(value) };
}
const text = (status, body) => ({ status, headers: { "content-type": "text/plain" }, body });
const oauthError = (status, error, description) =>
  json(status, description === undefined ? { error } : { error, error_description: description });

// What the token endpoint answers instead of a grant, by name.
const TOKEN_FAILURES = {
  invalid_grant: () => oauthError(400, "invalid_grant", "Token has been expired or revoked."),
  invalid_scope: () =>
    oauthError(400, "invalid_scope", "The requested scope is invalid, unknown, or malformed."),
  aadsts65001: () =>
    json(400, {
      error: "invalid_grant",
      error_description:
        "AADSTS65001: The user or administrator has not consented to use the application. " +
        "Send an interactive authorization request for this user and resource.",
      error_codes: [65001],
    }),
  html502: () => ({
    status: 502,
    headers: { "content-type": "text/html; charset=UTF-8" },
    body:
      "<html><head><title>502 Bad Gateway</title></head>" +
      "<body><h1>Bad Gateway</h1></body></html>",
  }),
};

const base64url = (bytes) => Buffer.from(bytes).toString("base64url");
const randomToken = (prefix) => `${prefix}${crypto.randomBytes(18).toString("base64url")}`;
const challengeOf = (verifier) =>
  crypto.createHash("sha256").update(verifier, "ascii").digest("base64url");

/** An unsigned-looking JWS whose payload holds `claims` (base64url, no padding). */
export function idToken(claims) {
  const header = base64url(JSON.stringify({ alg: "RS256", kid: "e2e", typ: "JWT" }));
  return `${header}.${base64url(JSON.stringify(claims))}.${base64url(crypto.randomBytes(32))}`;
}

/** The ordered [key, value] pairs of a query or form text. */
export function formPairs(body) {
  return [...new URLSearchParams(body)];
}

function newProviderState() {
  return {
    consent: "grant", // grant | deny | wrongState | noState
    account: null, // who the next consent signs in
    grant: { expiresIn: 3599, withRefreshToken: true, withIdToken: true },
    tokenFailures: [], // { failure, grantType }
    codes: new Map(), // code -> what the consent saw
    accessTokens: new Map(), // token -> { sub, expired }
    refreshTokens: new Map(), // token -> { sub, revoked }
    accounts: new Map(), // sub -> account
    events: new Map(), // calendar id -> event resources
    pageSize: 100, // calendars per page, at most what the request asks
    eventPageSize: 250,
    nextLinkOrigin: null, // Graph's next links on another origin
  };
}

/**
 * Starts the server. Every request lands in `requests` ({kind, method, path,
 * rawQuery, query, form, headers, status}); every grant in `grants`.
 */
export async function startCalendarProviderServer() {
  const state = { google: newProviderState(), microsoft: newProviderState() };
  const readFailures = []; // { service, match, status, retryAfter, body, contentType, times }
  const requests = [];
  const grants = [];

  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      const url = new URL(request.url, "http://127.0.0.1");
      const body = Buffer.concat(chunks).toString("utf8");
      const entry = {
        kind: kindOf(url.pathname),
        method: request.method,
        path: url.pathname,
        rawQuery: url.search.slice(1),
        query: [...url.searchParams],
        form: request.method === "POST" ? formPairs(body) : [],
        headers: request.headers,
        status: 0,
      };
      requests.push(entry);
      let answer;
      try {
        answer = route(entry, `http://${request.headers.host}`);
      } catch (error) {
        answer = text(500, String(error.stack));
      }
      entry.status = answer.status;
      response.writeHead(answer.status, answer.headers);
      response.end(request.method === "HEAD" ? undefined : answer.body);
    });
  });

  function kindOf(path) {
    if (path.startsWith("/google/")) return "google";
    if (path.startsWith("/microsoft/") || path.startsWith("/graph/")) return "microsoft";
    return null;
  }

  function route(entry, origin) {
    const { path, method } = entry;
    if (method === "GET" && path === PATHS.googleAuthorize) return authorize("google", entry);
    if (method === "GET" && path === PATHS.microsoftAuthorize) return authorize("microsoft", entry);
    if (method === "POST" && path === PATHS.googleToken) return token("google", entry);
    if (method === "POST" && path === PATHS.microsoftToken) return token("microsoft", entry);
    if (method === "GET" && path.startsWith(`${PATHS.googleRoot}/`))
      return read("google", path.slice(PATHS.googleRoot.length), entry, origin);
    if (method === "GET" && path.startsWith(`${PATHS.graphRoot}/`))
      return read("graph", path.slice(PATHS.graphRoot.length), entry, origin);
    return text(404, "not found");
  }

  // -- consent ---------------------------------------------------------------

  function authorize(kind, entry) {
    const provider = state[kind];
    const q = new URLSearchParams(entry.rawQuery);
    const problem = consentProblem(kind, q);
    if (problem) return text(400, problem);
    const redirect = new URL(q.get("redirect_uri"));
    const stateValue = q.get("state");
    const pairs = [];
    if (provider.consent === "deny") {
      pairs.push(["error", "access_denied"], ["error_description", "The user denied the request"]);
      pairs.push(["state", stateValue]);
    } else {
      if (!provider.account) return text(500, `no account to sign in at ${kind}`);
      const code = randomToken(kind === "google" ? "4/0A" : "M.C5");
      provider.codes.set(code, {
        challenge: q.get("code_challenge"),
        redirectUri: q.get("redirect_uri"),
        sub: provider.account.sub,
        used: false,
      });
      pairs.push(["code", code]);
      if (provider.consent === "wrongState") pairs.push(["state", `${stateValue}x`]);
      else if (provider.consent !== "noState") pairs.push(["state", stateValue]);
    }
    // Both providers send more than the client reads.
    if (kind === "google") pairs.push(["scope", GOOGLE_SCOPES.join(" ")], ["authuser", "0"]);
    else pairs.push(["session_state", crypto.randomUUID()]);
    for (const [key, value] of pairs) redirect.searchParams.append(key, value);
    return { status: 302, headers: { location: redirect.toString() }, body: "" };
  }

  function consentProblem(kind, q) {
    const value43 = /^[A-Za-z0-9_-]{43}$/;
    if (q.get("client_id") !== CLIENT_IDS[kind]) return "unknown client_id";
    if (q.get("response_type") !== "code") return "response_type must be code";
    if (!/^http:\/\/127\.0\.0\.1:\d+\/callback$/.test(q.get("redirect_uri") ?? ""))
      return "redirect_uri must be the loopback /callback";
    if (q.get("code_challenge_method") !== "S256") return "code_challenge_method must be S256";
    if (!value43.test(q.get("code_challenge") ?? "")) return "bad code_challenge";
    if (!value43.test(q.get("state") ?? "")) return "bad state";
    return null;
  }

  // -- token endpoint --------------------------------------------------------

  function token(kind, entry) {
    const provider = state[kind];
    const form = new Map(entry.form);
    if (!/^application\/x-www-form-urlencoded/.test(entry.headers["content-type"] ?? ""))
      return oauthError(400, "invalid_request", "form body expected");
    const grantType = form.get("grant_type");
    const failing = provider.tokenFailures.findIndex(
      (f) => !f.grantType || f.grantType === grantType,
    );
    if (failing >= 0) return TOKEN_FAILURES[provider.tokenFailures.splice(failing, 1)[0].failure]();
    const refused = clientProblem(kind, form);
    if (refused) return refused;

    if (grantType === "authorization_code") {
      const seen = provider.codes.get(form.get("code"));
      if (!seen || seen.used) return oauthError(400, "invalid_grant", "Malformed auth code.");
      seen.used = true;
      if (form.get("redirect_uri") !== seen.redirectUri)
        return oauthError(400, "invalid_grant", "redirect_uri_mismatch");
      if (challengeOf(form.get("code_verifier") ?? "") !== seen.challenge)
        return oauthError(400, "invalid_grant", "code_verifier does not match the challenge");
      return grant(kind, seen.sub, { withRefresh: provider.grant.withRefreshToken });
    }
    if (grantType === "refresh_token") {
      const held = provider.refreshTokens.get(form.get("refresh_token"));
      if (!held || held.revoked)
        return oauthError(400, "invalid_grant", "Token has been expired or revoked.");
      // Google keeps its refresh token; Microsoft rotates it.
      return grant(kind, held.sub, { withRefresh: kind === "microsoft", refresh: true });
    }
    return oauthError(400, "unsupported_grant_type");
  }

  // Google's client has a secret; Microsoft's is public and may not send one.
  function clientProblem(kind, form) {
    if (form.get("client_id") !== CLIENT_IDS[kind])
      return oauthError(401, "invalid_client", "unknown client");
    if (kind === "google" && form.get("client_secret") !== GOOGLE_CLIENT_SECRET)
      return oauthError(401, "invalid_client", "The OAuth client was not found.");
    if (kind === "microsoft" && form.has("client_secret"))
      return oauthError(
        401,
        "invalid_client",
        "AADSTS700025: Client is public so neither 'client_assertion' nor 'client_secret' " +
          "should be presented.",
      );
    return null;
  }

  // A refresh answers with a lifetime of its own and without an ID token.
  function grant(kind, sub, { withRefresh, refresh = false }) {
    const provider = state[kind];
    const account = provider.accounts.get(sub);
    const expiresIn = refresh ? 3599 : provider.grant.expiresIn;
    const accessToken = randomToken(kind === "google" ? "ya29." : "EwB");
    provider.accessTokens.set(accessToken, { sub, expired: expiresIn <= 0 });
    const scope =
      kind === "google" ? GOOGLE_SCOPES.join(" ") : "Calendars.Read openid email profile";
    const body = { access_token: accessToken, token_type: "Bearer", expires_in: expiresIn, scope };
    if (kind === "microsoft") body.ext_expires_in = expiresIn;
    if (withRefresh) {
      body.refresh_token = randomToken(kind === "google" ? "1//0g" : "M.R3_");
      provider.refreshTokens.set(body.refresh_token, { sub, revoked: false });
    }
    if (!refresh && provider.grant.withIdToken) {
      const claims = { iss: kind, aud: CLIENT_IDS[kind], sub, iat: Math.floor(Date.now() / 1000) };
      if (account.email !== undefined) claims.email = account.email;
      if (account.preferred_username !== undefined)
        claims.preferred_username = account.preferred_username;
      body.id_token = idToken(claims);
    }
    grants.push({ kind, sub, refresh, at: Date.now() / 1000, ...body });
    return json(200, body, { "cache-control": "no-store" });
  }

  // -- calendar reads --------------------------------------------------------

  function read(service, path, entry, origin) {
    const kind = service === "graph" ? "microsoft" : "google";
    const provider = state[kind];
    const auth = /^Bearer (.+)$/.exec(entry.headers.authorization ?? "");
    const held = auth && provider.accessTokens.get(auth[1]);
    if (!held || held.expired) return unauthorized(service);
    const failure = readFailures.find(
      (f) => f.service === service && f.times > 0 && path.startsWith(f.match),
    );
    if (failure) return scriptedFailure(service, failure);
    const account = provider.accounts.get(held.sub);
    const q = new URLSearchParams(entry.rawQuery);
    return service === "graph"
      ? graphRead(provider, account, path, q, origin)
      : googleRead(provider, account, path, q);
  }

  function scriptedFailure(service, failure) {
    failure.times -= 1;
    const headers = { "content-type": failure.contentType ?? JSON_TYPE };
    if (failure.retryAfter !== undefined) headers["retry-after"] = failure.retryAfter;
    if (service === "graph") headers["request-id"] = crypto.randomUUID();
    return { status: failure.status, headers, body: failure.body ?? errorBody(service, failure.status) };
  }

  function unauthorized(service) {
    if (service === "graph")
      return json(
        401,
        {
          error: {
            code: "InvalidAuthenticationToken",
            message: "Access token has expired or is not yet valid.",
          },
        },
        {
          "www-authenticate": 'Bearer realm="", error="invalid_token"',
          "request-id": crypto.randomUUID(),
        },
      );
    return json(
      401,
      {
        error: {
          code: 401,
          message: "Request had invalid authentication credentials.",
          status: "UNAUTHENTICATED",
        },
      },
      { "www-authenticate": 'Bearer realm="https://accounts.google.com/", error="invalid_token"' },
    );
  }

  function errorBody(service, status) {
    if (service === "graph") {
      const code = status === 429 ? "TooManyRequests" : "ErrorAccessDenied";
      return JSON.stringify({ error: { code, message: `HTTP ${status}` } });
    }
    const reasons = { 403: "Forbidden", 404: "Not Found", 410: "Gone", 429: "Rate Limit Exceeded" };
    return JSON.stringify({ error: { code: status, message: reasons[status] ?? "Error" } });
  }

  // The page of `items` that `token` (an offset in text) starts, `size` long.
  function pageOf(items, token, size) {
    const start = token ? Number(token) : 0;
    const next = start + size < items.length ? String(start + size) : null;
    return { items: items.slice(start, start + size), next };
  }

  // A calendar of the account, or one with scripted events; the account's
  // other calendars hold no events until a test gives them some.
  function knowsCalendar(provider, account, id) {
    return provider.events.has(id) || (account?.calendars ?? []).some((c) => c.id === id);
  }

  function googleRead(provider, account, path, q) {
    if (path === "/users/me/calendarList") {
      const size = Math.min(Number(q.get("maxResults") ?? 100), provider.pageSize);
      const { items, next } = pageOf(account.calendars ?? [], q.get("pageToken"), size);
      const body = { kind: "calendar#calendarList", etag: '"p33c"', items };
      if (next) body.nextPageToken = next;
      return json(200, body);
    }
    const events = /^\/calendars\/([^/]*)\/events$/.exec(path);
    if (events) {
      // The id arrives as one percent-encoded segment; a "+" would stay a "+".
      const id = decodeURIComponent(events[1]);
      if (!knowsCalendar(provider, account, id))
        return json(404, { error: { code: 404, message: "Not Found" } });
      if (!q.get("timeMin") || !q.get("timeMax"))
        return json(400, { error: { code: 400, message: "window missing" } });
      const size = Math.min(Number(q.get("maxResults") ?? 250), provider.eventPageSize);
      const { items, next } = pageOf(provider.events.get(id) ?? [], q.get("pageToken"), size);
      const body = { kind: "calendar#events", summary: id, timeZone: "UTC", items };
      // The sync token comes on the last page; the client ignores it.
      if (next) body.nextPageToken = next;
      else body.nextSyncToken = "CPDAlvWDx70CEPDAlvWDx70CGAU=";
      return json(200, body);
    }
    return json(404, { error: { code: 404, message: "Not Found" } });
  }

  function graphRead(provider, account, path, q, origin) {
    const root = `${origin}${PATHS.graphRoot}`;
    if (path === "/me/calendar") {
      // `defaultOwner` null: a default calendar without an owner.
      const owner =
        account.defaultOwner !== undefined
          ? account.defaultOwner
          : { name: account.name, address: account.email };
      const context = `${root}/$metadata#users('me')/calendar(owner)/$entity`;
      return json(200, { "@odata.context": context, owner });
    }
    // A page of `items`; the next link repeats the request's query with a skip token.
    const page = (items, size, nextPath) => {
      const { items: value, next } = pageOf(items, q.get("$skiptoken"), size);
      const body = { "@odata.context": `${root}/$metadata#collection`, value };
      if (next) {
        const link = new URL(`${root}${nextPath}`);
        for (const [key, v] of q) if (key !== "$skiptoken") link.searchParams.append(key, v);
        link.searchParams.append("$skiptoken", next);
        const written = link.toString();
        body["@odata.nextLink"] = provider.nextLinkOrigin
          ? written.replace(origin, provider.nextLinkOrigin)
          : written;
      }
      return json(200, body);
    };
    if (path === "/me/calendars") {
      const size = Math.min(Number(q.get("$top") ?? 100), provider.pageSize);
      return page(account.calendars ?? [], size, "/me/calendars");
    }
    const view = /^\/me\/calendars\/([^/]*)\/calendarView$/.exec(path);
    if (view) {
      const id = decodeURIComponent(view[1]);
      if (!knowsCalendar(provider, account, id))
        return json(404, { error: { code: "ErrorItemNotFound", message: "Not found in the store." } });
      if (!q.get("startDateTime") || !q.get("endDateTime"))
        return json(400, { error: { code: "ErrorInvalidParameter", message: "window missing" } });
      const size = Math.min(Number(q.get("$top") ?? 100), provider.eventPageSize);
      return page(provider.events.get(id) ?? [], size, `/me/calendars/${view[1]}/calendarView`);
    }
    return json(404, { error: { code: "ResourceNotFound", message: "Resource not found" } });
  }

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;

  return {
    origin,
    /** The program's environment: both kinds' clients and endpoints pointed here. */
    env: {
      VORMA_GOOGLE_CLIENT_ID: CLIENT_IDS.google,
      VORMA_GOOGLE_CLIENT_SECRET: GOOGLE_CLIENT_SECRET,
      VORMA_GOOGLE_AUTHORIZE_URL: `${origin}${PATHS.googleAuthorize}`,
      VORMA_GOOGLE_TOKEN_URL: `${origin}${PATHS.googleToken}`,
      VORMA_GOOGLE_CALENDAR_ROOT: `${origin}${PATHS.googleRoot}`,
      VORMA_MICROSOFT_CLIENT_ID: CLIENT_IDS.microsoft,
      VORMA_MICROSOFT_AUTHORITY: `${origin}${PATHS.microsoftAuthority}`,
      VORMA_GRAPH_ROOT: `${origin}${PATHS.graphRoot}`,
    },
    authorizeUrl: {
      google: `${origin}${PATHS.googleAuthorize}`,
      microsoft: `${origin}${PATHS.microsoftAuthorize}`,
    },
    requests,
    grants,
    /** The requests of `kind` whose path ends with `suffix`. */
    requestsTo: (kind, suffix) =>
      requests.filter((r) => r.kind === kind && r.path.endsWith(suffix)),

    /**
     * The account the next consent of `kind` signs in: {sub, email?,
     * preferred_username?, name?, calendars: wire objects, defaultOwner?}.
     * Google calendars are calendarList entries, Microsoft ones calendar resources.
     */
    signInAs(kind, account) {
      state[kind].accounts.set(account.sub, account);
      state[kind].account = account;
    },
    /** How the next consents answer: "grant", "deny", "wrongState" or "noState". */
    setConsent(kind, mode) {
      state[kind].consent = mode;
    },
    /** The code grant's lifetime (0: expired at once), and whether it carries a refresh and an ID token. */
    setGrant(kind, grant) {
      Object.assign(state[kind].grant, grant);
    },
    /**
     * The next `times` token requests of `kind` (of `grantType` only, when
     * given: "authorization_code" or "refresh_token") fail: invalid_grant,
     * invalid_scope, aadsts65001 or html502.
     */
    failTokenRequests(kind, failure, { grantType, times = 1 } = {}) {
      if (!TOKEN_FAILURES[failure]) throw new Error(`no token failure ${failure}`);
      for (let i = 0; i < times; i++) state[kind].tokenFailures.push({ failure, grantType });
    },
    /** Refresh tokens granted to `sub` stop working (invalid_grant). */
    revokeRefreshTokens(kind, sub) {
      for (const held of state[kind].refreshTokens.values())
        if (held.sub === sub) held.revoked = true;
    },
    /**
     * The next `times` reads of `service` ("google" or "graph") whose path
     * below the service root starts with `match` answer `status` (401, 403,
     * 410, 429, ...), with a Retry-After header when given and an error body
     * of the service's own form unless `body` says otherwise.
     */
    failReads(service, match, { status, retryAfter, body, contentType, times = 1 }) {
      readFailures.push({ service, match, status, retryAfter, body, contentType, times });
    },
    /** Items per page of calendar lists (at most what the request asks) and of events. */
    setPageSizes(kind, { calendars, events }) {
      if (calendars) state[kind].pageSize = calendars;
      if (events) state[kind].eventPageSize = events;
    },
    /** Graph's next links point at another origin (a host the client must refuse). */
    setNextLinkOrigin(elsewhere) {
      state.microsoft.nextLinkOrigin = elsewhere;
    },
    /** The events of calendar `id` (event resources of the kind's own wire form). */
    setEvents(kind, id, events) {
      state[kind].events.set(id, events);
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(resolve);
      }),
  };
}
