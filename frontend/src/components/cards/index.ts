// The notification and dictation cards and the paced text reveal.
export * from './NotificationCard';
export * from './notificationContent';
export * from './DictationCard';
export * from './dictationText';
export * from './LiveTextReveal';
export * from './reveal';
export * from './hotkeyLabel';
