// A notification as a card: title, subtitle, countdown and actions, its
// texts and tone chosen by the notification's type. The notification slot
// windows show it, and the welcome and onboarding pages show it as a preview.
//
//   <NotificationCard notification={n} visible closing={false} hovered={false} progress={0.3} onClose={close} />

import type { MouseEvent } from 'react';
import {
  Archive,
  Bell,
  CalendarClock,
  CircleCheck,
  Download,
  EyeOff,
  Megaphone,
  Mic,
  MicOff,
  PhoneCall,
  Sparkles,
  Square,
  Trash2,
  TriangleAlert,
  Unlink,
  type LucideIcon,
} from 'lucide-react';
import { Button, TwoStepDeleteButton } from '../shared/Buttons';
import { ProgressRing } from '../shared/Frame';
import { cn } from '../shared/cn';
import { useReducedMotion } from '../shared/hooks';
import {
  notificationActions,
  notificationContent,
  recordingUnderWay,
  type CardNotification,
  type CardTone,
} from './notificationContent';

export type { CardNotification } from './notificationContent';

export interface NotificationCardProps {
  notification: CardNotification;
  visible: boolean;
  closing: boolean;
  hovered: boolean;
  /** The side of the screen it enters from. */
  side?: 'right' | 'left';
  /** Keeps a gap from the screen edge. */
  edgeGap?: boolean;
  /** The countdown's time progress, 0 to 1. */
  progress: number;
  /** The body is a button only when given. */
  onBodyClick?(): void;
  /** Actions are shown only when given. */
  onAction?(actionId: string): void;
  onClose(): void;
}

export const CARD_SLIDE_MS = 300;
export const CARD_EDGE_GAP_PX = 12;

const ICONS: Record<string, LucideIcon> = {
  'call.inProgress': PhoneCall,
  'meeting.starting': CalendarClock,
  'recording.started': Mic,
  'recording.unlinked': Unlink,
  'recording.kept': Archive,
  'recording.quiet': MicOff,
  'recording.disclosure': Megaphone,
  'recording.autoStopped': Square,
  'recording.discardable': Trash2,
  'summary.failed': TriangleAlert,
  'update.available': Download,
  'update.installed': CircleCheck,
  'agent.proposal': Sparkles,
  'agent.left': EyeOff,
  'notification.test': Bell,
};

// Written out whole so that the style sheet carries each class.
const TONE_TEXT: Record<CardTone, string> = {
  rec: 'text-rec',
  info: 'text-info',
  accent: 'text-accent',
  good: 'text-good',
  warn: 'text-warn',
  'ink-3': 'text-ink-3',
};
const TONE_BAR: Record<CardTone, string> = {
  rec: 'bg-rec',
  info: 'bg-info',
  accent: 'bg-accent',
  good: 'bg-good',
  warn: 'bg-warn',
  'ink-3': 'bg-ink-3',
};

const clamp01 = (v: number) => Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));

export function NotificationCard({
  notification,
  visible,
  closing,
  hovered,
  side = 'right',
  edgeGap = false,
  progress,
  onBodyClick,
  onAction,
  onClose,
}: NotificationCardProps) {
  const reduced = useReducedMotion();
  const content = notificationContent(notification);
  const actions = onAction ? notificationActions(notification.data) : [];
  const Icon = ICONS[notification.type] ?? Bell;
  const resting = visible && !closing;
  const away = side === 'left' ? '-112%' : '112%';
  const bodyProps = onBodyClick
    ? {
        role: 'button',
        tabIndex: 0,
        onClick: onBodyClick,
        onKeyDown: (e: { key: string; target: EventTarget; currentTarget: EventTarget }) => {
          if ((e.key === 'Enter' || e.key === ' ') && e.target === e.currentTarget) onBodyClick();
        },
      }
    : {};
  // Buttons act on their own; the body never hears their clicks.
  const stop = (e: MouseEvent) => e.stopPropagation();

  return (
    <div
      data-testid="notification-card"
      data-type={notification.type}
      data-visible={visible}
      data-closing={closing}
      data-hovered={hovered}
      data-card=""
      {...bodyProps}
      style={{
        margin: edgeGap ? CARD_EDGE_GAP_PX : 0,
        transform: resting ? 'none' : `translateX(${away})`,
        opacity: resting ? 1 : 0,
        transition: reduced ? 'none' : `transform ${CARD_SLIDE_MS}ms ease, opacity ${CARD_SLIDE_MS}ms ease`,
      }}
      className={cn(
        'relative flex flex-col overflow-hidden rounded-xl border bg-elevated text-sm shadow-lg',
        hovered ? 'border-line-strong' : 'border-line',
        onBodyClick && 'cursor-pointer',
      )}
    >
      {hovered && <div aria-hidden="true" className="pointer-events-none absolute inset-0 bg-scrim-hover" />}
      <div className="flex items-center gap-3 px-3 pt-3 pb-2.5">
        <ProgressRing progress={0} className={cn('shrink-0', TONE_TEXT[content.accentClass])}>
          <Icon size={14} aria-hidden="true" />
          {recordingUnderWay(notification.type) && (
            <span className="recording-dot absolute -top-0.5 -right-0.5" data-testid="card-live-dot" />
          )}
        </ProgressRing>
        <div className="min-w-0 flex-1">
          <div className="truncate font-semibold text-ink" data-testid="card-title">
            {content.title}
          </div>
          <div className="truncate text-xs text-ink-2" data-testid="card-subtitle">
            {content.subtitle}
          </div>
        </div>
      </div>
      <div className="relative flex items-center gap-1.5 border-t border-line bg-sunken/60 px-2 py-1.5" onClick={stop}>
        <div className="relative mr-auto overflow-hidden rounded-md">
          <Button kind="ghost" size="sm" onClick={onClose}>
            {content.safeLabel}
          </Button>
          <div
            aria-hidden="true"
            data-testid="card-countdown"
            className={cn('absolute bottom-0 left-0 h-0.5', TONE_BAR[content.accentClass])}
            style={{ width: `${(1 - clamp01(progress)) * 100}%` }}
          />
        </div>
        {actions.map((a, i) =>
          content.dangerActions.includes(a.id) ? (
            <TwoStepDeleteButton key={a.id} label={a.label} onConfirm={() => onAction?.(a.id)} />
          ) : (
            <Button
              key={a.id}
              size="sm"
              kind={i === actions.length - 1 && !content.quietActions ? 'primary' : 'default'}
              onClick={() => onAction?.(a.id)}
            >
              {a.label}
            </Button>
          ),
        )}
      </div>
    </div>
  );
}
