// NetBIOS control blocks: adapter enumeration, reset and adapter status.
#pragma once
#include "wintypes.h"

// Defines the control block through which every NetBIOS request passes, and the structures that
// come back in its buffer. A caller fills an NCB with a command, an adapter number and a buffer,
// then hands it to Netbios. The usual order is to enumerate the adapters into a LANA_ENUM, reset
// the chosen one, then ask for its status.
#define NCBNAMSZ 16
#define MAX_LANA 254

#define NCBRESET 0x32
#define NCBASTAT 0x33
#define NCBENUM 0x37

#define NRC_GOODRET 0x00
#define NRC_BUFLEN 0x01
#define NRC_ILLCMD 0x03
#define NRC_INCOMP 0x06
#define NRC_NOWILD 0x15
#define NRC_BRIDGE 0x23
#define NRC_ENVNOTDEF 0x34
#define NRC_PENDING 0xff

// The asserts fix the 64-bit layout: ncb_buffer sits at 8 after 4 bytes of padding, ncb_post at 56
// because ncb_sto ends at 52, and ncb_event at 88 because the reserve ends at 84.
typedef struct _NCB {
  UCHAR ncb_command;
  UCHAR ncb_retcode;
  UCHAR ncb_lsn;
  UCHAR ncb_num;
  PUCHAR ncb_buffer;
  WORD ncb_length;
  UCHAR ncb_callname[NCBNAMSZ];
  UCHAR ncb_name[NCBNAMSZ];
  UCHAR ncb_rto;
  UCHAR ncb_sto;
  void(CALLBACK *ncb_post)(struct _NCB *);
  UCHAR ncb_lana_num;
  UCHAR ncb_cmd_cplt;
  UCHAR ncb_reserve[18]; // 10 bytes in the 32-bit layout
  HANDLE ncb_event;
} NCB, *PNCB;
static_assert(sizeof(NCB) == 96 && offsetof(NCB, ncb_buffer) == 8 && offsetof(NCB, ncb_length) == 16 &&
              offsetof(NCB, ncb_callname) == 18 && offsetof(NCB, ncb_name) == 34 && offsetof(NCB, ncb_rto) == 50 &&
              offsetof(NCB, ncb_sto) == 51 && offsetof(NCB, ncb_post) == 56 && offsetof(NCB, ncb_lana_num) == 64 &&
              offsetof(NCB, ncb_cmd_cplt) == 65 && offsetof(NCB, ncb_reserve) == 66 && offsetof(NCB, ncb_event) == 88);

// Only the first length entries of lana are meaningful. One count byte plus 255 entries makes 256.
typedef struct _LANA_ENUM {
  UCHAR length;
  UCHAR lana[MAX_LANA + 1];
} LANA_ENUM, *PLANA_ENUM;
static_assert(sizeof(LANA_ENUM) == 256);

// Fields fall on their natural boundaries without padding, so reordering or resizing one shifts
// the rest and trips the asserts.
typedef struct _ADAPTER_STATUS {
  UCHAR adapter_address[6];
  UCHAR rev_major;
  UCHAR reserved0;
  UCHAR adapter_type;
  UCHAR rev_minor;
  WORD duration;
  WORD frmr_recv;
  WORD frmr_xmit;
  WORD iframe_recv_err;
  WORD xmit_aborts;
  DWORD xmit_success;
  DWORD recv_success;
  WORD iframe_xmit_err;
  WORD recv_buff_unavail;
  WORD t1_timeouts;
  WORD ti_timeouts;
  DWORD reserved1;
  WORD free_ncbs;
  WORD max_cfg_ncbs;
  WORD max_ncbs;
  WORD xmit_buf_unavail;
  WORD max_dgram_size;
  WORD pending_sess;
  WORD max_cfg_sess;
  WORD max_sess;
  WORD max_sess_pkt_size;
  WORD name_count;
} ADAPTER_STATUS, *PADAPTER_STATUS;
static_assert(sizeof(ADAPTER_STATUS) == 60 && offsetof(ADAPTER_STATUS, rev_major) == 6 &&
              offsetof(ADAPTER_STATUS, adapter_type) == 8 && offsetof(ADAPTER_STATUS, duration) == 10 &&
              offsetof(ADAPTER_STATUS, xmit_success) == 20 && offsetof(ADAPTER_STATUS, recv_success) == 24 &&
              offsetof(ADAPTER_STATUS, reserved1) == 36 && offsetof(ADAPTER_STATUS, free_ncbs) == 40 &&
              offsetof(ADAPTER_STATUS, max_dgram_size) == 48 && offsetof(ADAPTER_STATUS, max_sess_pkt_size) == 56 &&
              offsetof(ADAPTER_STATUS, name_count) == 58);

// An adapter status reply holds name_count of these right after the ADAPTER_STATUS, so 30 names
// need 60 + 30 * 18 = 600 bytes.
typedef struct _NAME_BUFFER {
  UCHAR name[NCBNAMSZ];
  UCHAR name_num;
  UCHAR name_flags;
} NAME_BUFFER, *PNAME_BUFFER;
static_assert(sizeof(NAME_BUFFER) == 18);

#ifdef __cplusplus
extern "C" {
#endif
WINBASEAPI UCHAR WINAPI Netbios(PNCB pncb);
#ifdef __cplusplus
}
#endif
