// The window's bottom line: the status line, the listening toggles and the
// folder button with its menu.
import { Folder } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { cn } from '../../components/shared';
import { logFailure, useAssistant } from './AssistantContext';
import { useAgentWindowStore } from './agentWindowStore';
import { menuPlace, menuRoom, type MenuPlace } from './menuRoom';
import { reachDescription } from './reach';
import { statusLine } from './statusLine';
import { NO_LOOK, readWorkspaceMenu, type EarLook, type WorkspaceMenu as Menu } from './types';
import { WorkspaceMenu } from './WorkspaceMenu';

const DOTS = { red: 'bg-rec motion-safe:animate-pulse', accent: 'bg-accent motion-safe:animate-pulse', grey: 'bg-ink-4' } as const;

function Status({ look }: { look: EarLook }) {
  const turnRuns = useAgentWindowStore((s) => s.state.kind !== 'idle');
  const line = statusLine(look, turnRuns);
  return (
    <div data-testid="status-line" title={line.tooltip} className="flex min-w-0 flex-1 items-center gap-1.5 text-xs text-ink-2">
      {line.dot && <span aria-hidden data-dot={line.dot} className={cn('size-1.5 shrink-0 rounded-full', DOTS[line.dot])} />}
      <span className="truncate">
        {line.label}
        {line.sayName && (
          <>
            {' for '}
            <span>{`“${line.sayName}”`}</span>
          </>
        )}
      </span>
      {line.clock && <span className="tabular-nums">{line.clock}</span>}
    </div>
  );
}

function Toggle({ label, pressed, tooltip, onClick }: { label: string; pressed: boolean; tooltip: string; onClick(): void }) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      title={tooltip}
      onClick={onClick}
      className={cn('rounded-full px-2 py-0.5 text-xs', pressed ? 'bg-accent-soft text-accent-ink' : 'text-ink-3 hover:bg-hover')}
    >
      {label}
    </button>
  );
}

/** The footer, and the room the card grows by when the folder menu does not fit over the turns. */
export function Footer() {
  const { agent, settings } = useAssistant();
  const profile = useAgentWindowStore((s) => s.profile);
  const look = useAgentWindowStore((s) => s.look) ?? NO_LOOK;
  const latch = useAgentWindowStore((s) => s.latch);
  const opens = useAgentWindowStore((s) => s.placement.opens);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<MenuPlace>('over');
  const footer = useRef<HTMLElement | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const menuEl = useRef<HTMLDivElement | null>(null);
  const room = menuRoom(menu?.workspaces.length ?? 0);

  useLayoutEffect(() => {
    if (open) setPlace(menuPlace(footer.current?.offsetTop ?? 0, room));
    // Measured when the menu opens or its list changes, not when the grown room moves the footer.
  }, [open, room]);

  const workspaceKey = `${profile?.id ?? ''}\n${profile?.dir ?? ''}`;
  useEffect(() => setOpen(false), [workspaceKey]);

  useEffect(() => {
    if (!open) return;
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        setOpen(false);
      }
    };
    const press = (e: MouseEvent) => {
      const target = e.target as Node;
      if (!button.current?.contains(target) && !menuEl.current?.contains(target)) setOpen(false);
    };
    document.addEventListener('keydown', key);
    document.addEventListener('mousedown', press);
    return () => {
      document.removeEventListener('keydown', key);
      document.removeEventListener('mousedown', press);
    };
  }, [open]);

  const toggle = () => {
    if (open) return setOpen(false);
    setOpen(true);
    agent.workspaceMenu().then(
      (v) => setMenu(readWorkspaceMenu(v)),
      logFailure('workspace menu'),
    );
  };

  if (!profile) {
    const text = look.name && look.needsFolder
      ? `Nothing runs until ${look.name} has a folder.`
      : look.name
        ? null
        : 'Nothing runs until an assistant is set up.';
    return (
      <footer data-testid="agent-footer" className="pt-2 text-xs text-ink-3">
        {text}
      </footer>
    );
  }

  const menuView = <WorkspaceMenu ref={menuEl} menu={menu} onDone={() => setOpen(false)} />;
  const grown = open && place === 'grown' && (
    <div data-testid="menu-room" data-wanted-height={room} className="relative" style={{ height: room }}>
      <div className={cn('absolute inset-x-0 z-10', opens === 'up' ? 'bottom-0' : 'top-0')}>{menuView}</div>
    </div>
  );
  return (
    <>
      {opens === 'up' && grown}
      <footer ref={footer} data-testid="agent-footer" className="relative flex items-center gap-1 pt-2">
        {open && place === 'over' && <div className="absolute inset-x-0 bottom-full z-10 mb-1">{menuView}</div>}
        <Status look={look} />
        {latch !== null && (
          <button type="button" className="text-xs text-ink-2 underline" onClick={() => void agent.stopLatch().catch(logFailure('stop listening'))}>
            Stop listening
          </button>
        )}
        <Toggle
          label="On address"
          pressed={profile.mode === 'onAddress'}
          tooltip="Whether it answers when it hears its name."
          onClick={() => void settings.setAgentMode(profile.mode === 'onAddress' ? 'silent' : 'onAddress').catch(logFailure('mode'))}
        />
        {look.hasPack && (
          <Toggle
            label="Voice"
            pressed={profile.speaks}
            tooltip="Whether it says its answers out loud."
            onClick={() => void settings.setAgentSpeaks(!profile.speaks).catch(logFailure('voice'))}
          />
        )}
        <button
          ref={button}
          type="button"
          aria-expanded={open}
          aria-haspopup="menu"
          data-testid="folder-button"
          title={`${profile.dir}\n${reachDescription(profile)}`}
          onClick={toggle}
          className="flex max-w-[40%] items-center gap-1 rounded px-1.5 py-0.5 text-xs text-ink-2 hover:bg-hover"
        >
          <Folder className="size-3.5 shrink-0" aria-hidden />
          <span className="truncate">{profile.workspaceName}</span>
        </button>
      </footer>
      {opens === 'down' && grown}
    </>
  );
}
