// A notification as a card: title, subtitle, countdown and actions, its
// texts and tone chosen by the notification's type. The notification slot
// windows show it, and the welcome and onboarding pages show it as a preview.
//
//   <NotificationCard notification={n} visible closing={false} hovered={false} progress={0.3} onClose={close} />

export interface CardNotification {
  id: string;
  type: string;
  timestamp?: number;
  data: Record<string, unknown>;
}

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

export function NotificationCard(_props: NotificationCardProps) {
  return null;
}
