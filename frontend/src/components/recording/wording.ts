// What the recording capsule and its menu say, as pure functions of the live
// recording's description, so every sentence can be checked on its own.
//   capsuleText(outlook) -> { label: 'Zoom', state: 'Ends with call', warning: false }

import { wallClock } from '../../format/durations';
import type { CallApp, Link, MeetingOutlook } from './outlook';

/** Text with emphasised pieces. */
export type Rich = { text: string; em?: boolean }[];
export const plain = (rich: Rich) => rich.map((r) => r.text).join('');

export interface CapsuleText {
  label: string;
  state: string;
  warning: boolean;
}

export function capsuleText(link: Link | null): CapsuleText {
  if (link?.kind === 'app') {
    if (link.leaving === 'grace') return { label: link.app.name, state: 'Stopping…', warning: true };
    if (link.leaving === 'hold') return { label: link.app.name, state: 'Waiting…', warning: false };
    return { label: link.app.name, state: 'Ends with call', warning: false };
  }
  if (link?.kind === 'waiting')
    return { label: 'Recording', state: link.app ? `Waiting for ${link.app.name}` : 'Waiting for a call', warning: false };
  return { label: 'Recording', state: 'Until you stop', warning: false };
}

export const capsuleAccessibleName = (t: CapsuleText) => `${t.label}, ${t.state}. Go back to your meeting`;

export interface Provenance {
  startCause: string | null;
  startApp: { short: string; browser: boolean } | null;
}

export interface StartFacts {
  /** The meeting's title when it is linked to a calendar event and has one, else null. */
  calendarTitle: string | null;
  /** The recording's start, seconds since the epoch. */
  startedAt: number | null;
  provenance: Provenance | null;
  session: MeetingOutlook['session'];
}

function callPhrase(app: Provenance['startApp']): Rich {
  if (!app) return [{ text: 'a call' }];
  if (app.browser) return [{ text: 'a call in ' }, { text: app.short, em: true }];
  const article = /^[aeiou]/i.test(app.short) ? 'an ' : 'a ';
  const rich: Rich = [{ text: article }, { text: app.short, em: true }];
  if (!/call$/i.test(app.short)) rich.push({ text: ' call' });
  return rich;
}

export function startSentence(f: StartFacts, clock: (t: number) => string = wallClock): Rich {
  if (f.session?.kind === 'resumed') return [{ text: `You resumed recording at ${clock(f.session.at)}.` }];
  const time = f.startedAt === null ? '' : clock(f.startedAt);
  const title = f.calendarTitle;
  const parts: Rich[] = [];
  switch (f.provenance?.startCause) {
    case 'callDetected':
      parts.push([{ text: 'vorma noticed ' }, ...callPhrase(f.provenance.startApp), { text: ` at ${time}.` }]);
      break;
    case 'reminder':
      parts.push(
        title
          ? [{ text: 'You joined ' }, { text: title, em: true }, { text: ` from a reminder at ${time}.` }]
          : [{ text: `You joined a call from a reminder at ${time}.` }],
      );
      break;
    case 'user':
      parts.push(
        title
          ? [{ text: 'You started recording ' }, { text: title, em: true }, { text: ` at ${time}.` }]
          : [{ text: `You started recording at ${time}.` }],
      );
      break;
  }
  if (f.session) parts.push([{ text: `vorma restarted at ${clock(f.session.at)} and carried on recording.` }]);
  return parts.flatMap((p, i) => (i === 0 ? p : [{ text: ' ' }, ...p]));
}

export interface LinkRow {
  id: string;
  label: string;
  checked: boolean;
  note: string | null;
  hint: string | null;
  /** The key `recording_set_link` receives when the row is chosen, or undefined when choosing it sends nothing. */
  choose: string | null | undefined;
}

/** The radio rows of the link options, or null when there is nothing to choose. */
export function linkRows(o: MeetingOutlook): LinkRow[] | null {
  const { link, apps } = o;
  if (link.kind === 'none' && apps.length === 0) return null;
  const rows: LinkRow[] = [];
  const shown: CallApp[] = [...apps];
  if (link.kind === 'app' && !shown.some((a) => a.key === link.app.key)) shown.unshift(link.app);
  for (const a of shown) {
    const checked = link.kind === 'app' && link.app.key === a.key;
    const leaving = checked && link.kind === 'app' ? link.leaving : null;
    rows.push({
      id: `app:${a.key}`,
      label: a.name,
      checked,
      note: leaving === 'grace' ? 'Stopping' : null,
      hint:
        leaving === 'grace'
          ? `${a.name} stopped using the microphone. Stopping in a few seconds.`
          : leaving === 'hold'
            ? `Waiting up to ${o.holdSecs}s for ${a.name} to come back.`
            : null,
      choose: checked ? undefined : a.key,
    });
  }
  if (link.kind === 'waiting') {
    rows.push({
      id: 'waiting',
      label: link.app ? `Waiting for ${link.app.name}` : 'Waiting for a call',
      checked: true,
      note: null,
      hint: link.app
        ? `Ends when ${link.app.name} next stops using the microphone.`
        : "Ends once the call's app has used the microphone and stopped.",
      choose: undefined,
    });
  }
  rows.push({
    id: 'none',
    label: "None, I'll stop it",
    checked: link.kind === 'none',
    note: null,
    hint: null,
    choose: link.kind === 'none' ? undefined : null,
  });
  return rows;
}

export interface Footnote {
  text: string;
  button: string | null;
}

export function unknownAppsFootnote(count: number, optionsShown: boolean): Footnote | null {
  const button = count <= 0 ? null : count === 1 ? 'Add it' : 'Add them';
  if (optionsShown) {
    if (count <= 0) return null;
    return { text: `Also on the microphone: ${count === 1 ? 'an unknown app' : `${count} unknown apps`}`, button };
  }
  if (count <= 0) return { text: 'No other apps are using the microphone.', button };
  if (count === 1) return { text: 'An unknown app is using the microphone.', button };
  return { text: `${count} unknown apps are using the microphone.`, button };
}

export type MicTone = 'accent' | 'tertiary' | 'warning';

export interface MicChip {
  tone: MicTone;
  badge: '!' | '?' | null;
  label: string;
  accessibleName: string;
  tooltip: string | null;
}

/** Whether the recording follows its call application's microphone. */
export const followsCallApp = (o: MeetingOutlook, useCallAppMic: boolean) => useCallAppMic && o.link.kind === 'app';

export function micChip(o: MeetingOutlook, useCallAppMic: boolean): MicChip {
  const { state, name, chosen } = o.mic;
  const label = chosen === null && state !== 'elsewhere' ? 'Auto' : (name ?? 'Auto');
  const tone: MicTone = state === 'auto' ? 'accent' : state === 'elsewhere' ? 'warning' : 'tertiary';
  const badge = state === 'elsewhere' ? '!' : state === 'unsure' ? '?' : null;
  let tooltip: string | null = null;
  if (state === 'auto') tooltip = 'Following your call app';
  else if (state === 'unsure') tooltip = 'Could not follow your call app';
  else if (state === 'elsewhere') tooltip = chosen !== null ? 'Differs from your call app' : null;
  else if (state === 'vorma')
    tooltip = chosen !== null ? 'You selected this mic' : followsCallApp(o, useCallAppMic) ? null : 'Your microphone in Settings';
  return { tone, badge, label, accessibleName: `Microphone: ${name ?? label}`, tooltip };
}

export function autoMicSubtitle(o: MeetingOutlook, useCallAppMic: boolean): string {
  const app = o.link.kind === 'app' && followsCallApp(o, useCallAppMic) ? o.link.app.name : null;
  const device = o.mic.name ?? '';
  if (o.mic.chosen !== null) return app ? `Same as ${app}` : 'Your microphone in Settings';
  if (o.mic.state === 'auto') return `${device}, same as ${app ?? 'your call app'}`;
  if (o.mic.state === 'unsure' || !app) return `${device}, from Settings`;
  return `Same as ${app}`;
}

export interface InputDevice {
  name: string;
  deviceUid?: string | null;
  endpointId?: string | null;
}

export const inputDeviceId = (d: InputDevice) => d.endpointId || d.deviceUid || '';

export interface OutputDevice {
  id: string;
  name: string;
  isDefault?: boolean;
}

/** The chip's name for an output: before " (", then after the last " - ". */
export function shortOutputName(name: string): string {
  const paren = name.indexOf(' (');
  const head = paren >= 0 ? name.slice(0, paren) : name;
  const dash = head.lastIndexOf(' - ');
  return dash >= 0 ? head.slice(dash + 3) : head;
}

export function outputLabel(o: MeetingOutlook): string {
  const { picked, openName } = o.systemOutput;
  return picked !== null && openName ? openName : 'Default';
}

export function defaultOutputSubtitle(o: MeetingOutlook, devices: OutputDevice[]): string {
  const { saved, savedMissing } = o.systemOutput;
  if (saved && savedMissing) return `${saved} isn't connected`;
  if (saved) return saved;
  const fallback = devices.find((d) => d.isDefault);
  return fallback ? `System default output (${fallback.name})` : 'System default output';
}
