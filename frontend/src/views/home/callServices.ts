// Names of the call services a meeting link points at, for a row's source
// label. The hosts are this build's configuration.
//
//   callServiceName('https://us02web.zoom.us/j/123') // "Zoom"

export const CALL_SERVICE_HOSTS = {
  zoom: 'zoom.us',
  googleMeet: 'meet.google.com',
  teamsBusiness: 'teams.microsoft.com',
  teamsPersonal: 'teams.live.com',
  whereby: 'whereby.com',
  webex: 'webex.com',
  slack: 'app.slack.com',
} as const;

/** Hosts matched by containment, in the order they are tried. */
const CONTAINED: readonly (readonly [string, string])[] = [
  [CALL_SERVICE_HOSTS.zoom, 'Zoom'],
  [CALL_SERVICE_HOSTS.googleMeet, 'Google Meet'],
  [CALL_SERVICE_HOSTS.teamsBusiness, 'Microsoft Teams'],
  [CALL_SERVICE_HOSTS.teamsPersonal, 'Microsoft Teams'],
  [CALL_SERVICE_HOSTS.whereby, 'Whereby'],
  [CALL_SERVICE_HOSTS.webex, 'Webex'],
];

/** The service's name, any other host without its "www." label, or null for a link that does not parse. */
export function callServiceName(meetingUrl: string | null | undefined): string | null {
  if (!meetingUrl) return null;
  let host: string;
  try {
    host = new URL(meetingUrl).hostname.toLowerCase();
  } catch {
    return null;
  }
  if (!host) return null;
  for (const [needle, name] of CONTAINED) if (host.includes(needle)) return name;
  if (host === CALL_SERVICE_HOSTS.slack) return 'Slack';
  return host.replace(/^www\./, '');
}
