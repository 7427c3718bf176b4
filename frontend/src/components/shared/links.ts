// Opening addresses outside the program: the page wires the opener once at
// start (the bridge's `links` namespace); views call `openExternal`.
//   configureLinks((url) => channel.invoke('open_external_url', { url }))

export type ExternalOpener = (url: string) => Promise<unknown>;

let opener: ExternalOpener | null = null;

export function configureLinks(open: ExternalOpener): void {
  opener = open;
}

export function openExternal(url: string): void {
  if (url === '') return;
  if (!opener) {
    console.error('[ExtLink] no opener configured for', url);
    return;
  }
  opener(url).catch((error: unknown) => console.error('[ExtLink] open failed:', error));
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
