// One person of a channel: face (colour picker), name (rename), their share
// of the talk, marks, and the row's menu.
import { useRef, useState } from 'react';
import { Lightbulb, MoreHorizontal } from 'lucide-react';
import { ContextMenu, IconButton, Tooltip } from '../../../../components/shared';
import { speakerColorIndex } from '../../../../format/speaker';
import { SpeakerAvatar, type AvatarRing } from '../SpeakerAvatar';
import { suggestionRowId } from '../suggestions/SuggestedSection';
import { useSpeakersBridge } from '../useBridge';
import { VoicePrintMark, type VoiceMarkKind } from '../VoicePrintMark';
import { ColorPicker } from './ColorPicker';
import { ConfirmDialog } from '../../../../components/settings/ConfirmDialog';
import { InlineName } from './InlineName';
import type { RosterPerson } from './roster';

export interface SpeakerRowProps {
  meetingId: string;
  person: RosterPerson;
  statsLine: string;
  isUser: boolean;
  spoke: boolean;
  ring: AvatarRing;
  /** An `inferred` suggestion names them. */
  hasPendingSuggestion: boolean;
  mark: VoiceMarkKind | null;
  /** The user's own speaker while the meeting is live or scheduled. */
  protectedFromRemoval: boolean;
  onSelectSpeaker(id: string): void;
  onRemove(id: string): void;
}

export function SpeakerRow(props: SpeakerRowProps) {
  const { person, meetingId } = props;
  const db = useSpeakersBridge().database;
  const avatar = useRef<HTMLButtonElement | null>(null);
  const [picking, setPicking] = useState(false);
  const [editing, setEditing] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [confirming, setConfirming] = useState(false);
  const remove = () => {
    if (props.isUser && props.spoke) setConfirming(true);
    else props.onRemove(person.id);
  };
  return (
    <div className="group flex items-center gap-2 rounded-md px-2 py-1 hover:bg-hover" data-speaker-row={person.id}>
      <Tooltip content="Change colour">
        <button ref={avatar} type="button" aria-label="Change colour" className="rounded-full" onClick={() => setPicking(true)}>
          <SpeakerAvatar speaker={person} ring={props.ring} />
        </button>
      </Tooltip>
      {picking && (
        <ColorPicker
          anchor={avatar.current}
          current={speakerColorIndex(person.color, person.id)}
          onClose={() => setPicking(false)}
          onPick={(color) => {
            setPicking(false);
            db.setSpeakerColor(person.id, color).catch((error: unknown) => console.error('[SpeakerRow] setSpeakerColor failed:', error));
          }}
        />
      )}
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1">
          <InlineName
            label={person.label}
            editing={editing}
            onEditingChange={setEditing}
            onCommit={(label) => db.renameSpeaker(person.id, label).catch((error: unknown) => console.error('[SpeakerRow] rename failed:', error))}
          />
          {props.isUser && <span className="text-xs text-ink-3">· you</span>}
          {props.hasPendingSuggestion && (
            <Tooltip content="Has a pending suggestion. See Suggested above">
              <button
                type="button"
                aria-label="Has a pending suggestion. See Suggested above"
                className="text-warn"
                onClick={() =>
                  document.getElementById(suggestionRowId(meetingId, person.id))?.scrollIntoView({ block: 'center', behavior: 'smooth' })
                }
              >
                <Lightbulb size={12} aria-hidden />
              </button>
            </Tooltip>
          )}
          {props.mark && <VoicePrintMark kind={props.mark} />}
        </div>
        <div className="truncate text-xs text-ink-3">{props.statsLine}</div>
      </div>
      <IconButton
        icon={<MoreHorizontal size={14} />}
        label="More actions"
        size="xs"
        className="opacity-0 focus:opacity-100 group-hover:opacity-100"
        onClick={(e) => {
          const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
          setMenu({ x: r.left, y: r.bottom });
        }}
      />
      {menu && (
        <ContextMenu
          at={menu}
          onClose={() => setMenu(null)}
          items={[
            { label: 'Rename', onSelect: () => setEditing(true) },
            { label: 'View speaker profile', onSelect: () => props.onSelectSpeaker(person.id) },
            { label: 'Remove from call', disabled: props.protectedFromRemoval, onSelect: remove },
          ]}
        />
      )}
      {confirming && (
        <ConfirmDialog
          title="Remove yourself from this meeting?"
          body="Your lines in the transcript will be left without a speaker."
          confirm="Remove"
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            setConfirming(false);
            props.onRemove(person.id);
          }}
        />
      )}
    </div>
  );
}
