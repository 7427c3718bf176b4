// A link to an address outside the program: opens in the browser; an e-mail
// address is copied to the clipboard instead, with a toast.
//   <ExtLink href={externalLink('docs')}>Documentation</ExtLink>

import type { ReactNode } from 'react';
import { ArrowUpRight, Mail } from 'lucide-react';
import { addToast } from '../../stores/toastStore';
import { errorText } from '../../bridge/pending';
import { writeClipboard } from './clipboard';
import { cn } from './cn';
import { openExternal } from './links';

export function ExtLink({ href, children, className }: { href: string; children: ReactNode; className?: string }) {
  const mail = href.toLowerCase().startsWith('mailto:');
  return (
    <a
      href={href}
      className={cn('inline-flex items-center gap-0.5 underline underline-offset-2', className)}
      onClick={(e) => {
        e.preventDefault();
        if (!mail) {
          openExternal(href);
          return;
        }
        const address = decodeURIComponent(href.slice('mailto:'.length).split('?')[0] ?? '');
        writeClipboard(address).then(
          () => addToast('info', 'Email copied', address),
          (error: unknown) => addToast('error', "Couldn't copy the address", errorText(error)),
        );
      }}
    >
      {children}
      {mail ? <Mail size={12} aria-hidden /> : <ArrowUpRight size={12} aria-hidden />}
    </a>
  );
}
