/* A VU1 micro-program that transforms vertices and draws them: for each of
 * the COUNT vertices at INPUT (a position x, y, z, w as floats, then an
 * RGBAQ quadword), it multiplies the position by the 4 x 4 matrix at MATRIX
 * (rows as quadwords, the last one the move), converts it with FTOI4 (12.4
 * fixed point, as XYZ2 takes it) and stores colour and position after the
 * GIF tag at OUTPUT; then it kicks the packet at OUTPUT to the GS (PATH1)
 * and ends. The count is lane x of the quadword at COUNT; the tag (PACKED,
 * NREG 2, RGBAQ then XYZ2, NLOOP = COUNT, EOP) is the caller's.
 *
 * The words were made by the project's VU test encoder from this listing
 * (tests/vu/vu1_transform_program_test.cpp keeps the two equal):
 *   LQ.xyzw vf1..vf4, MATRIX+0..3(vi0)
 *   ILW.x vi3, COUNT(vi0);  IADDIU vi1, vi0, INPUT;  IADDIU vi2, vi0, OUTPUT+1
 * loop:
 *   LQI vf5, (vi1++)
 *   LQI vf6, (vi1++)        MULAx ACC, vf1, vf5x
 *                           MADDAy ACC, vf2, vf5y
 *                           MADDAz ACC, vf3, vf5z
 *   ISUBIU vi3, vi3, 1      MADDw vf7, vf4, vf5w
 *   SQI vf6, (vi2++)        FTOI4 vf8, vf7
 *   SQI vf8, (vi2++)
 *   IBNE vi3, vi0, loop
 *   NOP
 *   IADDIU vi4, vi0, OUTPUT;  XGKICK vi4;  NOP[E];  NOP */
#ifndef KIT_VU1_TRANSFORM_H
#define KIT_VU1_TRANSFORM_H

#include <stdint.h>

#define VU1_TRANSFORM_MATRIX 0x100
#define VU1_TRANSFORM_COUNT 0x104
#define VU1_TRANSFORM_INPUT 0x108
#define VU1_TRANSFORM_OUTPUT 0x140

static const uint32_t vu1_transform_program[] __attribute__((aligned(8))) = {
    0x01E10100, 0x000002FF,
    0x01E20101, 0x000002FF,
    0x01E30102, 0x000002FF,
    0x01E40103, 0x000002FF,
    0x09030104, 0x000002FF,
    0x10010108, 0x000002FF,
    0x10020141, 0x000002FF,
    0x81E50B7C, 0x000002FF,
    0x81E60B7C, 0x01E509BC,
    0x8000033C, 0x01E510BD,
    0x8000033C, 0x01E518BE,
    0x12031801, 0x01E521CB,
    0x81E2337D, 0x01E8397D,
    0x81E2437D, 0x000002FF,
    0x52001FF8, 0x000002FF,
    0x8000033C, 0x000002FF,
    0x10040140, 0x000002FF,
    0x800026FC, 0x000002FF,
    0x8000033C, 0x400002FF,
    0x8000033C, 0x000002FF,
};

#endif
