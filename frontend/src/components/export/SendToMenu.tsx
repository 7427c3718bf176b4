// A finished meeting's send-to menu: runs one of the user's usable
// post-meeting actions now.
//
//   <SendToMenu meetingId={meeting.id} />
import { useCallback, useState } from 'react';
import { Send } from 'lucide-react';
import type { Id } from '../../query/keys';
import { useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { usePage } from '../../windows/PageContext';
import { MenuRow, MenuTrigger } from './MenuPanel';
import { DESTINATION_ICONS } from './destinationIcons';
import { usableActions } from './postMeetingActions';
import { useSendTo } from './useSendTo';

export function SendToMenu({ meetingId, disabled }: { meetingId: Id; disabled?: boolean }) {
  const { bridge } = usePage();
  const [open, setOpen] = useState(false);
  const close = useCallback(() => setOpen(false), []);
  const actions = usableActions(useSettingsStore((s) => s.settings));
  const send = useSendTo(bridge!.fileExport, meetingId, close);

  return (
    <MenuTrigger icon={<Send size={15} />} label="Send to" open={open} setOpen={setOpen} disabled={disabled}>
      {actions.length === 0 ? (
        <div className="px-2 py-1.5 text-sm text-ink-2">
          <p>No destinations set up yet.</p>
          <button
            type="button"
            className="mt-1 text-accent-ink underline underline-offset-2"
            onClick={() => {
              close();
              useNavigationStore.getState().navigateSettings('Exports');
            }}
          >
            Add one in Settings
          </button>
        </div>
      ) : (
        actions.map((action) => (
          <MenuRow
            key={action.id}
            icon={DESTINATION_ICONS[action.kind]}
            label={action.name}
            detail={send.runningId === action.id ? 'Sending…' : action.payloadLabel}
            disabled={send.runningId !== null}
            onSelect={() => send.run(action)}
          />
        ))
      )}
    </MenuTrigger>
  );
}
