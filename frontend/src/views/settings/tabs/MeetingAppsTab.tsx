// The Meeting apps tab: the call apps whose use of the microphone starts,
// asks about or ignores a recording, and the programs vorma saw but does not
// know. It draws its own heading; an open app shows its own page instead.
import { useState } from 'react';
import { ErrorState } from '../../../components/shared';
import { useLinkGeneration, useOutlookStore } from '../../../components/recording/outlook';
import { useNavigationStore } from '../../../stores/navigationStore';
import type { TabProps } from '../tabProps';
import { AppListPage } from '../meetingApps/AppListPage';
import { BuiltInAppPage } from '../meetingApps/BuiltInAppPage';
import { recordingContext, type JustAdded } from '../meetingApps/rules';
import { useCallApps } from '../meetingApps/useCallApps';
import { UserAppPage } from '../meetingApps/UserAppPage';

export function MeetingAppsTab(_props: TabProps) {
  const { list, query, apply } = useCallApps();
  const [openKey, setOpenKey] = useState<string | null>(null);
  const [justAdded, setJustAdded] = useState<JustAdded | null>(null);
  const stored = useLinkGeneration((s) => s.generation);
  const outlook = useOutlookStore((s) => s.last);
  const generation = recordingContext(stored, outlook);

  const heading = <h1 className="mb-6 text-xl font-semibold text-ink">Meeting apps</h1>;
  if (!list) {
    return (
      <div data-testid="meeting-apps-tab">
        {heading}
        {query.isError ? <ErrorState error={query.error} title="Couldn't load your meeting apps" /> : <p className="text-sm text-ink-3">Loading…</p>}
      </div>
    );
  }

  // An app that left the list (deleted, ignored) closes its page.
  const open = openKey === null ? null : ([...list.apps, ...list.builtIn].find((a) => a.key === openKey) ?? null);
  const back = () => setOpenKey(null);
  if (open && !(open.builtIn && open.ignored)) {
    return (
      <div data-testid="meeting-apps-tab">
        {open.builtIn ? <BuiltInAppPage app={open} list={list} apply={apply} onBack={back} /> : <UserAppPage app={open} apply={apply} onBack={back} />}
      </div>
    );
  }

  return (
    <div data-testid="meeting-apps-tab">
      {heading}
      <AppListPage
        list={list}
        apply={apply}
        generation={generation}
        link={outlook?.live?.link ?? null}
        justAdded={justAdded}
        onAdded={setJustAdded}
        onOpen={setOpenKey}
        onBackToRecording={() => outlook && useNavigationStore.getState().navigateLive(outlook.meetingId)}
      />
    </div>
  );
}
