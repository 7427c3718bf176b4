// The icon of each destination kind, shared by the send-to menu and the
// settings' list of post-meeting actions.
import type { ReactNode } from 'react';
import { Folder, Hash, MessageSquare, Webhook } from 'lucide-react';
import type { DestinationKind } from './postMeetingActions';

export const DESTINATION_ICONS: Record<DestinationKind, ReactNode> = {
  folder: <Folder size={14} aria-hidden />,
  discord: <MessageSquare size={14} aria-hidden />,
  slack: <Hash size={14} aria-hidden />,
  webhook: <Webhook size={14} aria-hidden />,
};
