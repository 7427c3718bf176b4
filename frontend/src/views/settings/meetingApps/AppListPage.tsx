// The Meeting apps list: unknown programs seen on the microphone, the meeting
// apps with their behaviours, and the ignored programs.
import { useState } from 'react';
import { Check } from 'lucide-react';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import type { Link } from '../../../components/recording/outlook';
import { AddAppButton } from './AddAppButton';
import { AppRow, BehaviourHeader } from './AppRow';
import { IgnoredRow } from './IgnoredRow';
import type { CallAppList } from './model';
import { addedNotice, listedApps, type JustAdded } from './rules';
import { UnknownAppRow } from './UnknownAppRow';
import type { useCallApps } from './useCallApps';

export interface AppListPageProps {
  list: CallAppList;
  apply: ReturnType<typeof useCallApps>['apply'];
  /** The live recording's generation in recording context, else null. */
  generation: number | null;
  link: Link | null;
  justAdded: JustAdded | null;
  onAdded(added: JustAdded): void;
  onOpen(key: string): void;
  onBackToRecording(): void;
}

export function AppListPage({ list, apply, generation, link, justAdded, onAdded, onOpen, onBackToRecording }: AppListPageProps) {
  const [refusals, setRefusals] = useState<Record<string, string | null>>({});
  const apps = listedApps(list);
  const showUnknown = list.seen.length > 0 || justAdded !== null;
  const notice = justAdded && addedNotice(justAdded, generation !== null, link);

  const setBehaviour = async (key: string, behaviour: string) => {
    const { refusal } = await apply({ kind: 'setBehaviour', key, behaviour });
    setRefusals((r) => ({ ...r, [key]: refusal }));
  };

  return (
    <>
      {showUnknown && (
        <SettingsSection
          title="Unknown apps"
          testId="unknown-apps"
          hint={
            generation !== null
              ? 'Add the app your call is in, and vorma will stop this recording when the call ends.'
              : 'Apps that used the microphone since vorma opened. vorma leaves them alone until you add or ignore them.'
          }
        >
          {notice && (
            <div role="status" className="flex items-start gap-2 border-t border-line px-4 py-3 text-sm text-ink first:border-t-0">
              <Check size={16} aria-hidden className="mt-0.5 shrink-0 text-good" />
              <span>
                {notice.text}
                {notice.long && (
                  <>
                    {' '}
                    <button type="button" className="text-accent-ink underline-offset-2 hover:underline" onClick={onBackToRecording}>
                      Back to the recording
                    </button>
                  </>
                )}
              </span>
            </div>
          )}
          {list.seen.map((app) => (
            <UnknownAppRow key={app.id} app={app} apps={apps} apply={apply} generation={generation} onAdded={onAdded} />
          ))}
        </SettingsSection>
      )}

      <SettingsSection
        title={showUnknown ? 'Your meeting apps' : undefined}
        testId="meeting-apps"
        hint="The apps vorma treats as meetings, and what it does when each one starts using the microphone."
      >
        {apps.length > 0 && <BehaviourHeader />}
        {apps.length === 0 && <p className="px-4 py-3 text-sm text-ink-3">Add an app, or one vorma sees on the microphone.</p>}
        <div>
          {apps.map((app) => (
            <AppRow
              key={app.key}
              app={app}
              refusal={refusals[app.key] ?? null}
              onBehaviour={(b) => void setBehaviour(app.key, b)}
              onOpen={() => onOpen(app.key)}
            />
          ))}
        </div>
        <AddAppButton apply={apply} />
      </SettingsSection>

      <SettingsSection
        title="Ignored apps"
        testId="ignored-apps"
        hint="vorma doesn't count or list these, and never records or asks because of them."
      >
        <SettingsRow label="vorma" hint="Always ignored" />
        {list.ignored.map((app) => (
          <IgnoredRow key={app.id} app={app} apply={apply} />
        ))}
      </SettingsSection>
    </>
  );
}
