// Opening addresses outside the program: the page wires the opener once at
// start (the bridge's `links` namespace); views call `openExternal`. In the
// browser shell the page already is in the user's browser, so web addresses
// open there in a new tab; the program's opener is the fallback. A failed
// opener says why in a notice.
//   configureLinks((url) => channel.invoke('open_external_url', { url }), { browser: window })
import { errorText } from '../../bridge/pending';
import { addToast } from '../../stores/toastStore';

export type ExternalOpener = (url: string) => Promise<unknown>;

/** The part of a browser window a web address opens through. */
export interface BrowserTabs {
  open(url: string, target: string): { opener: unknown } | null;
}

let opener: ExternalOpener | null = null;
let browser: BrowserTabs | null = null;

export function configureLinks(open: ExternalOpener, options: { browser?: BrowserTabs | null } = {}): void {
  opener = open;
  browser = options.browser ?? null;
}

const isWebAddress = (url: string) => /^https?:/i.test(url);

function openFailed(url: string, reason: string): void {
  console.error('[ExtLink] open failed:', url, reason);
  addToast('error', "Couldn't open the link", `${reason} (${url})`);
}

/** Opens `url`; call it within the click, so that no pop-up blocker stops the browser's new tab. */
export function openExternal(url: string): void {
  if (url === '') return;
  if (browser && isWebAddress(url)) {
    const tab = browser.open(url, '_blank');
    if (tab) {
      // The opened page gets no handle on this one.
      tab.opener = null;
      return;
    }
  }
  if (!opener) {
    openFailed(url, 'No opener is configured.');
    return;
  }
  opener(url).catch((error: unknown) => openFailed(url, errorText(error)));
}

export type ExternalLinkName =
  | 'help'
  | 'helpCall'
  | 'community'
  | 'mobileApp'
  | 'docs'
  | 'roadmap'
  | 'social'
  | 'socialX'
  | 'socialBluesky'
  | 'socialLinkedIn';

// The product's external addresses are build-time settings
// (boot/externalLinks.ts): the page sets them at start; an unset one is empty
// and its link does nothing.
const addresses: Partial<Record<ExternalLinkName, string>> = {};

export function configureExternalLinks(values: Partial<Record<ExternalLinkName, string>>): void {
  Object.assign(addresses, values);
}

export function externalLink(name: ExternalLinkName): string {
  return addresses[name] ?? '';
}
