// The Help tab: where to get help, diagnostics and the resets.
import type { ComponentType } from 'react';
import { BookOpen, CalendarClock, Mail, MessageCircle, MessageSquareWarning } from 'lucide-react';
import { externalLink, openExternal, writeClipboard } from '../../../components/shared';
import { SettingsSection } from '../../../components/settings';
import { addToast } from '../../../stores/toastStore';
import { DiagnosticsSection } from '../general/DiagnosticsSection';
import { HELP_LINKS, SUPPORT_EMAIL, type HelpLinkAction } from '../general/helpLinks';
import { ResetSection } from '../general/ResetSection';
import type { TabProps } from '../tabProps';

const ICONS: Record<string, ComponentType<{ size?: number; 'aria-hidden'?: boolean; className?: string }>> = {
  help: BookOpen,
  community: MessageCircle,
  feedback: MessageSquareWarning,
  email: Mail,
  call: CalendarClock,
};

function follow(action: HelpLinkAction) {
  switch (action.kind) {
    case 'open':
      openExternal(externalLink(action.link));
      return;
    case 'feedback':
      window.dispatchEvent(new CustomEvent('vorma:navigate', { detail: { kind: 'feedback' } }));
      return;
    case 'copyEmail':
      writeClipboard(SUPPORT_EMAIL)
        .then(() => addToast('info', 'Email copied', SUPPORT_EMAIL))
        .catch((error: unknown) => console.error('[HelpTab] failed to copy the address:', error));
  }
}

export function HelpTab({ reset }: TabProps) {
  return (
    <div>
      <SettingsSection title="Get help" hint="If something isn't working or you're not sure how to do something, we're here to help.">
        {HELP_LINKS.map((link) => {
          const Icon = ICONS[link.id]!;
          return (
            <button
              key={link.id}
              type="button"
              data-testid={`help-link-${link.id}`}
              className="flex w-full items-start gap-3 border-t border-line px-4 py-3 text-left first:border-t-0 hover:bg-hover"
              onClick={() => follow(link.action)}
            >
              <Icon size={15} aria-hidden className="mt-0.5 shrink-0 text-ink-3" />
              <span className="min-w-0">
                <span className="block text-sm text-ink">{link.label}</span>
                <span className="mt-0.5 block text-xs text-ink-3">{link.description}</span>
              </span>
            </button>
          );
        })}
      </SettingsSection>
      <DiagnosticsSection />
      <ResetSection reset={reset} />
    </div>
  );
}
